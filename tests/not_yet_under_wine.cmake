# Tests left out of the Windows build's run under Wine for now (tests/CMakeLists.txt), by what
# holds them back. Each is a gtest filter pattern. The Linux build runs them all.
list(APPEND SORTWELL_NOT_YET_UNDER_WINE
  # Names given to the file system as narrow strings, which Windows reads in its ANSI code page:
  # the test makes other names than it means (the program itself takes every name as UTF-16).
  CopyRunTest.NamesThatAreNotUtf8AreKeptUnderTheirWindowsReadingAndShownEscaped
  CopyRunFaults.NamesThatShowAlikeAreTwoFiles
  KeptNames.DryAndRealRunsGiveTheSameNamesThatEveryDriveTakes
  FingerprintMemory.NamesThatShowAlikeAreTwoKeys
  UsableFolders.SortsByFullCaseFoldingKeepingTheListedOrderOfTies
  CopyRunOverLibrary.KeepsOriginalsUnderSafeRealNamesAndLeavesDeletedOnesOut
  BackupTest.CopiesEverythingOnceAndThenOnlyTheDatabases
  # Fixtures with names Windows refuses ("<", "?", "%" in folder names).
  ReportPage.TracesTheDuplicatesToThePairsOfFoldersThatShareThem
  EarlierCleanRecords.ReadsAnIndexThatARunningJobHoldsLocked
  # Expected paths written in POSIX form ("/src/...", the corpus's own path).
  Inspect.CorpusAnswersForRealCameraAndPhoneFiles
  ReportPage.PairsPastTheLimitMakeWayForThoseThatShareMore
  FromEarlierClean.MatchesUnchangedFilesInTheFirstFolderHoldingThem
  # Wine's drives fold letter case where the test expects a drive that keeps it.
  DriveNames.WhereNamesFoldASecondSpellingOnTheDriveIsTakenThoughTheDriverWouldStoreIt
  # Twenty thousand files take past the test's ten minutes under Wine.
  FlatFolders.TwentyThousandFilesInOneFolderAreEachKeptOnceAndKnownOnTheNextRun
)
