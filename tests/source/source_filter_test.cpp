// The source folder filter on real folder trees: the rules for one subfolder, where a folder
// lies, which subfolders are entered and what is reported, the count, and the copy run that
// walks by the same rules over a fake Windows drive and a fake Mac system drive.
#include "source/source_filter.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "job/events.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::run_copy;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

const std::string MAC_SYSTEM = "Mac system folder - not scanned";
const std::string WINDOWS_SYSTEM = "Windows system folder - not scanned";
// A plain character pointer rather than a std::string, because it sits in the first test's table
// of const char* pairs, where a std::string would not convert.
constexpr const char* DEVELOPER = "Developer or cache folder - not scanned";
// Given only for a folder named Trash whose parent path ends in .local then share, as the Linux
// trash test below shows.
const std::string LINUX_TRASH = "Linux Trash folder - not scanned";
// Given for an AppData folder that holds Local, Roaming or LocalLow; choosing AppData itself as
// the source reads it in full, as a later test checks.
const std::string APP_DATA =
    "Windows app data (program settings and caches) - not scanned (to include it, choose a "
    "folder inside it as the source)";

// Creates every missing parent too and does nothing when the folder exists, so a test can lay out
// a deep tree in one call and repeat parents freely.
void make_folder(const fs::path& path) {
  fs::create_directories(path);
}

// A file whose contents are its own path, so that every file of a tree is unique.
void make_file(const fs::path& path) {
  // No two files share contents, so a dry run finds no duplicates among them and lists each one in
  // unique_files.csv.
  write_file(path, "contents of " + path.string());
}

// ---------------------------------------------------------------------------------------------
// One subfolder.

TEST(SystemFolderReason, NamesAloneDecideTheTables) {
  // temp / name joins a name onto the temporary folder's path.
  TempFolder temp;
  // Each name with the reason expected for it, where an empty reason means the folder is entered.
  // Matching ignores case, as $RECYCLE.BIN against $Recycle.Bin and PROGRAM FILES (X86) show, but
  // the whole name must fit: .Trash- and .Trash-me are no Linux trash, while .Trash-1000 is one.
  const std::pair<const char*, const char*> cases[] = {
      {"$RECYCLE.BIN", "Windows Recycle Bin - not scanned"},
      {"$Recycle.Bin", "Windows Recycle Bin - not scanned"},
      {"System Volume Information", "Windows system folder - not scanned"},
      {".Trashes", "Mac Trash folder - not scanned"},
      {".Spotlight-V100", "Mac system folder - not scanned"},
      {".fseventsd", "Mac system folder - not scanned"},
      {".TemporaryItems", "Mac system folder - not scanned"},
      {"__MACOSX", "Mac metadata folder (left by unzipping) - not scanned"},
      {".thumbnails", "Phone thumbnail folder (small preview copies) - not scanned"},
      {"Program Files", "Windows programs folder - not scanned"},
      {"PROGRAM FILES (X86)", "Windows programs folder - not scanned"},
      {"ProgramData", "Windows program data folder - not scanned"},
      {"$Windows.~BT", "Windows update folder - not scanned"},
      {"$WINDOWS.~WS", "Windows update folder - not scanned"},
      {"$WinREAgent", "Windows update folder - not scanned"},
      {"$SysReset", "Windows reset folder - not scanned"},
      {"Sample Music", "Windows sample pictures, videos or music - not scanned"},
      {"SAMPLE VIDEOS", "Windows sample pictures, videos or music - not scanned"},
      {"Sample Pictures", "Windows sample pictures, videos or music - not scanned"},
      {".Trash", "Mac Trash folder - not scanned"},
      {".Trash-1000", "Linux Trash folder - not scanned"},
      {".git", DEVELOPER},
      {".SVN", DEVELOPER},
      {".hg", DEVELOPER},
      {"node_modules", DEVELOPER},
      {"__pycache__", DEVELOPER},
      {".venv", DEVELOPER},
      {".tox", DEVELOPER},
      {".gradle", DEVELOPER},
      {".m2", DEVELOPER},
      {".npm", DEVELOPER},
      {".cache", DEVELOPER},
      {"cache", ""},  // only the hidden ".cache" is a cache folder by its name
      {"git", ""},
      {".Trash-", ""},
      {".Trash-me", ""},
      {"Trash", ""},  // a Linux trash only under .local/share
      {"Programs", ""},
      {"Recycle.Bin", ""},
      {"bin", ""},  // a Mac system name, but this folder is no Mac drive
  };
  // The parent path is passed but never created, so only the name can decide each case here.
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    // The tables need nothing on disk: the folder does not even exist.
    EXPECT_EQ(system_folder_reason(temp / "nowhere", name), reason);
  }
}

// Names here are only candidates: each case builds a real tree, and the reason comes only when the
// contents fit. Windows needs a real System32 inside, matched without regard to case; AppData
// needs Local, Roaming or LocalLow; a .app folder needs Contents; Reports needs a
// sortwell_index.sqlite file.
TEST(SystemFolderReason, ContentsDecideWhatNamesOnlySuggest) {
  SORTWELL_NEED_LINKS();
  TempFolder temp;
  fs::path f = temp.path();
  make_folder(f / "plain/Windows/Fonts");
  make_folder(f / "real/WINDOWS/sYsTeM32");
  make_folder(f / "linked/Windows");
  make_folder(f / "elsewhere/System32");
  // linked/Windows holds System32 only as a directory link to a real folder elsewhere, so that
  // Windows must not count.
  fs::create_directory_symlink(f / "elsewhere/System32", f / "linked/Windows/System32");
  // An AppData holding only Music fits none of the subfolders it needs.
  make_folder(f / "plain/AppData/Music");
  make_folder(f / "real/AppData/Roaming");
  // LocalLow alone is enough, and the name APPDATA itself is matched without regard to case.
  make_folder(f / "low/APPDATA/LocalLow");
  make_folder(f / "plain/Holiday.app/Pictures");
  make_folder(f / "real/Holiday.app/Contents/MacOS");
  // Contents in lower case still marks TRIP.APP as an app.
  make_folder(f / "real/TRIP.APP/contents");
  make_folder(f / "plain/Reports");
  // Only the presence of the index file matters; it is left empty.
  write_file(f / "real/Reports/sortwell_index.sqlite", "");
  // A Mac drive is known by its Users, System and Library folders side by side.
  for (const char* name :
       {"Users", "System", "Library", "Applications", "Volumes", "private", "bin", "cores", "usr"})
    make_folder(f / "mac" / name);
  // half has Users, System and Applications as real folders, but its Library is a link, so half is
  // not taken for a Mac drive and its Applications is entered.
  make_folder(f / "half/Users");
  make_folder(f / "half/System");
  make_folder(f / "half/Applications");
  fs::create_directory_symlink(f / "elsewhere", f / "half/Library");

  // Each case is a parent folder, a subfolder name within it and the reason expected. On the Mac
  // drive every top folder listed except Users gets MAC_SYSTEM; Users is entered.
  const std::tuple<const char*, const char*, std::string> cases[] = {
      {"plain", "Windows", ""},
      {"real", "WINDOWS", WINDOWS_SYSTEM},
      {"linked", "Windows", ""},  // a link to a System32 is not one
      {"plain", "AppData", ""},
      {"real", "AppData", APP_DATA},
      {"low", "APPDATA", APP_DATA},
      {"plain", "Holiday.app", ""},
      {"real", "Holiday.app", "Mac app - not scanned"},
      {"real", "TRIP.APP", "Mac app - not scanned"},
      {"plain", "Reports", ""},
      {"real", "Reports", EARLIER_REPORTS},
      {"mac", "Applications", MAC_SYSTEM},
      {"mac", "Library", MAC_SYSTEM},
      {"mac", "System", MAC_SYSTEM},
      {"mac", "Volumes", MAC_SYSTEM},
      {"mac", "private", MAC_SYSTEM},
      {"mac", "bin", MAC_SYSTEM},
      {"mac", "cores", MAC_SYSTEM},
      {"mac", "usr", MAC_SYSTEM},
      {"mac", "Users", ""},
      {"half", "Applications", ""},  // its Library is only a link
  };
  for (const auto& [folder, name, reason] : cases) {
    SCOPED_TRACE(std::string(folder) + "/" + name);
    EXPECT_EQ(system_folder_reason(f / folder, name), reason);
  }
}

// A folder named Trash is the user trash only where its parent path ends in .local then share.
// Case is ignored and a trailing separator is allowed, but share alone, .local alone or
// local/share without the dot do not count.
TEST(SystemFolderReason, LinuxUserTrashByItsPlaceUnderLocalShare) {
  TempFolder temp;
  const std::pair<fs::path, std::string> cases[] = {
      {temp / "home/me/.local/share", LINUX_TRASH},
      {temp / "home/me/.LOCAL/Share/", LINUX_TRASH},
      {temp / "home/me/share", ""},
      {temp / "home/me/.local", ""},
      {temp / "home/me/local/share", ""},
  };
  for (const auto& [folder, reason] : cases) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(system_folder_reason(folder, "Trash"), reason);
  }
}

TEST(SystemFolderReason, DoesNotLookThroughALinkedFolder) {
  SORTWELL_NEED_LINKS();
  // A link named Windows leads to a real Windows folder outside the source: its contents are
  // not looked at, and the link is left out as a link.
  TempFolder temp;
  make_folder(temp / "outside/Windows/System32");
  make_folder(temp / "source");
  fs::create_directory_symlink(temp / "outside/Windows", temp / "source/Windows");
  // The name Windows alone is not enough and nothing behind the link is read, so no reason is
  // given here.
  EXPECT_EQ(system_folder_reason(temp / "source", "Windows"), "");
  // Collects each path and reason handed to the reporter, in the order reported.
  std::vector<std::pair<fs::path, std::string>> skipped;
  auto skip = [&](const fs::path& p, const std::string& r) { skipped.emplace_back(p, r); };
  // With a skip reporter and no problem reporter the link is still found and reported as a link,
  // and no name is returned for entering.
  EXPECT_TRUE(usable_folders(temp / "source", {"Windows"}, skip).empty());
  EXPECT_EQ(
      skipped,
      (std::vector<std::pair<fs::path, std::string>>{{temp / "source/Windows", LINKED_FOLDER}}));
}

TEST(SubfolderNames, FoldsRealSubfoldersOnly) {
  SORTWELL_NEED_LINKS();
  TempFolder temp;
  make_folder(temp / "f/Caches");
  make_folder(temp / "f/STRASSE");
  make_folder(temp / "f/Ünïcode");
  make_file(temp / "f/Preferences");
  fs::create_directory_symlink(temp / "f/Caches", temp / "f/Application Support");
  // Only real folders count and names come back folded: the file Preferences and the link
  // Application Support are absent, STRASSE becomes strasse and Ünïcode loses its capitals.
  EXPECT_EQ(subfolder_names(temp / "f"), (std::set<std::string>{"caches", "strasse", "ünïcode"}));
  // An empty folder is no system Library, while f, which holds a real Caches folder, is one.
  EXPECT_FALSE(is_system_library(temp / "f/STRASSE"));
  EXPECT_TRUE(is_system_library(temp / "f"));
  // A folder that does not exist gives an empty set rather than an error.
  EXPECT_TRUE(subfolder_names(temp / "missing").empty());
}

// ---------------------------------------------------------------------------------------------
// Where a folder lies.

TEST(SpecialPlace, InnermostPhotosLibraryOrMacLibraryWins) {
  TempFolder temp;
  fs::path s = temp / "source";
  make_folder(s / "Users/me/Library/Caches");
  make_folder(s / "Users/me/Library/Messages/Attachments/ab");
  // A Photos library inside the user's Library: the innermost special folder decides both the kind
  // and the place.
  make_folder(s / "Users/me/Library/Photos/Family.photoslibrary/originals/A");
  make_folder(s / "Users/me/Documents/Library/Old");  // a user's own folder named Library
  make_folder(s / "Users/me/Old.PhotoLibrary/Masters");
  // .aplibrary counts as a photos library too, and the endings are matched without regard to case,
  // as Old.PhotoLibrary shows.
  make_folder(s / "Users/me/Aperture.aplibrary");
  // A library lying beside the source rather than below it.
  make_folder(temp / "source2/Family.photoslibrary");

  using Place = std::vector<std::string>;
  // Each folder with the kind expected and, for a special place, the path parts from that place
  // down to the folder, where {} is the special folder itself. Users/me/Library counts by what it
  // holds, while Documents/Library, holding only Old, does not.
  const std::tuple<fs::path, std::optional<PlaceKind>, Place> cases[] = {
      {s, std::nullopt, {}},
      {s / "Users/me", std::nullopt, {}},
      {s / "Users/me/Library", PlaceKind::mac_library, {}},
      {s / "Users/me/Library/Messages/Attachments/ab",
       PlaceKind::mac_library,
       {"Messages", "Attachments", "ab"}},
      {s / "Users/me/Library/Photos", PlaceKind::mac_library, {"Photos"}},
      {s / "Users/me/Library/Photos/Family.photoslibrary", PlaceKind::photos_library, {}},
      {s / "Users/me/Library/Photos/Family.photoslibrary/originals/A",
       PlaceKind::photos_library,
       {"originals", "A"}},
      {s / "Users/me/Documents/Library/Old", std::nullopt, {}},
      {s / "Users/me/Old.PhotoLibrary/Masters", PlaceKind::photos_library, {"Masters"}},
      {s / "Users/me/Aperture.aplibrary", PlaceKind::photos_library, {}},
      {temp / "source2/Family.photoslibrary", std::nullopt, {}},  // beside the source, not below
      {temp.path(), std::nullopt, {}},
  };
  // One memory is shared by every case, so later lookups may reuse answers about Library folders
  // stored by earlier ones.
  LibraryMemory memory;
  for (const auto& [folder, kind, place] : cases) {
    SCOPED_TRACE(folder.string());
    SpecialPlace where = special_place(s, folder, &memory);
    EXPECT_EQ(where.kind, kind);
    // place is compared only when a kind is found; without one it must be empty.
    if (kind)
      EXPECT_EQ(where.place, place);
    else
      EXPECT_FALSE(where.place);
  }
}

TEST(SpecialPlace, ChosenFolderOwnNameCountsOnlyForAPhotosLibrary) {
  TempFolder temp;
  make_folder(temp / "Library/Caches/Inner");
  make_folder(temp / "Library/Deep/Library/Caches");
  make_folder(temp / "Family.photoslibrary/originals/A");

  fs::path library = temp / "Library";
  // Choosing a Library folder itself gives no special place, nor does a folder below it, though it
  // holds Caches.
  EXPECT_FALSE(special_place(library, library).kind);
  EXPECT_FALSE(special_place(library, library / "Caches/Inner").kind);
  // Only a Library folder met below the chosen one is limited.
  SpecialPlace deep = special_place(library, library / "Deep/Library/Caches");
  EXPECT_EQ(deep.kind, PlaceKind::mac_library);
  // The place starts below the inner Library, not below the chosen one.
  EXPECT_EQ(deep.place, std::vector<std::string>{"Caches"});

  fs::path photos = temp / "Family.photoslibrary";
  // A chosen photos library is special from its own top, so its place is empty.
  SpecialPlace top = special_place(photos, photos);
  EXPECT_EQ(top.kind, PlaceKind::photos_library);
  EXPECT_EQ(top.place, std::vector<std::string>{});
  // A trailing separator on the chosen folder changes nothing.
  SpecialPlace inner = special_place(photos.string() + "/", photos / "originals/A");
  EXPECT_EQ(inner.kind, PlaceKind::photos_library);
  EXPECT_EQ(inner.place, (std::vector<std::string>{"originals", "A"}));
}

TEST(SpecialPlace, RemembersEachLibraryFolderForTheWalk) {
  TempFolder temp;
  fs::path s = temp / "source";
  make_folder(s / "Library/Caches");
  make_folder(s / "Library/Messages");
  LibraryMemory memory;
  EXPECT_EQ(special_place(s, s / "Library/Messages", &memory).kind, PlaceKind::mac_library);
  // One Library folder was judged, so one answer is stored.
  EXPECT_EQ(memory.size(), 1u);
  // The answer stays what it was when first asked, though the disk changed since.
  fs::remove(s / "Library/Caches");
  // The stored answer is used rather than the changed disk.
  EXPECT_EQ(special_place(s, s / "Library/Messages", &memory).kind, PlaceKind::mac_library);
  // Without the memory the disk is read again; Library now holds only Messages, so it is no longer
  // a Mac library.
  EXPECT_FALSE(special_place(s, s / "Library/Messages").kind);
}

TEST(AllowedSubfolders, LimitsOnlyTheTopLevelsOfSpecialPlaces) {
  using Names = std::set<std::string>;
  using Place = std::vector<std::string>;
  // For each kind and place, the lower-case subfolder names that may be entered next, or nullopt
  // where nothing is limited. A photos library opens scopes, masters and originals, then
  // momentshared under scopes, then originals under that; a Mac library opens sms, messages and
  // mobile documents, then attachments under the first two. Place parts match without regard to
  // case. Deeper places, originals, and places the rules do not list, such as resources, give
  // nullopt.
  const std::tuple<std::optional<PlaceKind>, std::optional<Place>, std::optional<Names>> cases[] = {
      {PlaceKind::photos_library, Place{}, Names{"scopes", "masters", "originals"}},
      {PlaceKind::photos_library, Place{"Scopes"}, Names{"momentshared"}},
      {PlaceKind::photos_library, Place{"scopes", "MomentShared"}, Names{"originals"}},
      {PlaceKind::photos_library, Place{"scopes", "momentshared", "originals"}, std::nullopt},
      {PlaceKind::photos_library, Place{"originals"}, std::nullopt},
      {PlaceKind::photos_library, Place{"resources"}, std::nullopt},
      {PlaceKind::mac_library, Place{}, Names{"sms", "messages", "mobile documents"}},
      {PlaceKind::mac_library, Place{"MESSAGES"}, Names{"attachments"}},
      {PlaceKind::mac_library, Place{"SMS"}, Names{"attachments"}},
      {PlaceKind::mac_library, Place{"Messages", "Attachments"}, std::nullopt},
      {PlaceKind::mac_library, Place{"Mobile Documents"}, std::nullopt},
      {PlaceKind::mac_library, Place{"scopes"}, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& [kind, place, allowed] : cases) {
    // Labels a failure with the kind as a number, or -1 when there is none, and the length of the
    // place.
    SCOPED_TRACE(std::to_string(kind ? static_cast<int>(*kind) : -1) + " " +
                 std::to_string(place ? place->size() : 0));
    EXPECT_EQ(allowed_subfolders(kind, place), allowed);
  }
}

// ---------------------------------------------------------------------------------------------
// Which subfolders are entered.

struct Reports {
  // Each entry is a path with the reason or message handed to the reporter, kept in the order
  // reported.
  std::vector<std::pair<fs::path, std::string>> skipped, problems;
  // The lambda captures this, so the Reports object must outlive every use of the returned
  // Reporter; each test keeps it alive through its checks.
  Reporter skip() {
    return [this](const fs::path& p, const std::string& r) { skipped.emplace_back(p, r); };
  }
  // Same as skip(), for problems such as a listed folder that can no longer be checked.
  Reporter problem() {
    return [this](const fs::path& p, const std::string& r) { problems.emplace_back(p, r); };
  }
};

TEST(UsableFolders, SortsByFullCaseFoldingKeepingTheListedOrderOfTies) {
  TempFolder temp;
  fs::path f = temp.path();
  for (const char* name : {"b", "A", "straße", "STRASSE", "Strast", "Ärger"}) make_folder(f / name);
  // "straße" folds to "strasse" and so comes before "strast"; lower-casing alone would put it
  // after. The two names that fold alike keep the order they were given in.
  EXPECT_EQ(usable_folders(f, {"Strast", "straße", "b", "STRASSE", "Ärger", "A"}),
            (std::vector<std::string>{"A", "b", "straße", "STRASSE", "Strast", "Ärger"}));
  // With STRASSE listed before straße the tie keeps that order instead; together with the first
  // call this shows ties follow the given order, not the bytes of the names.
  EXPECT_EQ(usable_folders(f, {"STRASSE", "Strast", "straße"}),
            (std::vector<std::string>{"STRASSE", "straße", "Strast"}));
}

TEST(UsableFolders, ReportsEverySubfolderLeftOut) {
  SORTWELL_NEED_LINKS();
  TempFolder temp;
  // The library name matters only as a folder name here: the normal call below still returns
  // resources and database, and the allowed set is passed in explicitly.
  fs::path f = temp / "Family.photoslibrary";
  for (const char* name : {"originals", "resources", "database", "scopes", "$RECYCLE.BIN"})
    make_folder(f / name);
  make_folder(temp / "outside");
  // Masters is a link whose lower-case name is in the allowed set used below.
  fs::create_directory_symlink(temp / "outside", f / "Masters");
  fs::create_directory_symlink(temp / "outside", f / "linked");
  // "gone" was listed, then vanished before it could be checked.
  std::vector<std::string> names = {"resources",    "Masters", "originals", "gone",
                                    "$RECYCLE.BIN", "scopes",  "database",  "linked"};

  Reports normal;
  // With no allowed set each name is judged by itself: kept names come back in folded order, the
  // Recycle Bin gets its name reason and both links get LINKED_FOLDER.
  EXPECT_EQ(usable_folders(f, names, normal.skip(), normal.problem()),
            (std::vector<std::string>{"database", "originals", "resources", "scopes"}));
  // Skips are reported in folded name order too, not in the listed order.
  EXPECT_EQ(normal.skipped, (std::vector<std::pair<fs::path, std::string>>{
                                {f / "$RECYCLE.BIN", "Windows Recycle Bin - not scanned"},
                                {f / "linked", LINKED_FOLDER},
                                {f / "Masters", LINKED_FOLDER},
                            }));
  // The vanished name is a problem, not a skip, and its message carries the error text with the
  // path in brackets.
  ASSERT_EQ(normal.problems.size(), 1u);
  EXPECT_EQ(normal.problems[0].first, f / "gone");
  EXPECT_EQ(normal.problems[0].second,
            "Cannot check folder: No such file or directory [" + (f / "gone").string() + "]");

  // With an allowed set, its reason comes first; a link is still a link, even when allowed.
  Reports limited;
  // Lower-case names; Masters is matched against masters regardless of case.
  std::set<std::string> allowed = {"scopes", "masters", "originals"};
  // A name outside the allowed set gets the given reason before anything is read from disk: gone
  // is skipped rather than reported as a problem, and linked gets that reason instead of
  // LINKED_FOLDER.
  EXPECT_EQ(usable_folders(f, names, limited.skip(), limited.problem(), allowed, LIBRARY_SKIPPED),
            (std::vector<std::string>{"originals", "scopes"}));
  EXPECT_EQ(limited.skipped, (std::vector<std::pair<fs::path, std::string>>{
                                 {f / "$RECYCLE.BIN", LIBRARY_SKIPPED},
                                 {f / "database", LIBRARY_SKIPPED},
                                 {f / "gone", LIBRARY_SKIPPED},
                                 {f / "linked", LIBRARY_SKIPPED},
                                 {f / "Masters", LINKED_FOLDER},
                                 {f / "resources", LIBRARY_SKIPPED},
                             }));
  EXPECT_TRUE(limited.problems.empty());

  // Without reporters the same names are left out silently.
  EXPECT_EQ(usable_folders(f, names, nullptr, nullptr, allowed),
            (std::vector<std::string>{"originals", "scopes"}));
}

// ---------------------------------------------------------------------------------------------
// The copy run over fake drives.

// The source paths handed on and kept (a dry run with only unique files keeps them all).
std::multiset<std::string> kept(const RunOutcome& run) {
  // Column 0 of each row of unique_files.csv, the path as reports show it; a multiset, so a file
  // listed twice would show up twice.
  std::multiset<std::string> found;
  for (const auto& row : run.rows("unique_files.csv")) found.insert(row.at(0));
  return found;
}

// Path and reason, columns 0 and 1 of skipped.csv, as a multiset, so order does not matter but
// repeats do.
std::multiset<std::pair<std::string, std::string>> skipped(const RunOutcome& run) {
  std::multiset<std::pair<std::string, std::string>> found;
  for (const auto& row : run.rows("skipped.csv")) found.emplace(row.at(0), row.at(1));
  return found;
}

// Reads the count of files checked from the run's summary text.
std::uint64_t checked(const RunOutcome& run) {
  std::string summary = run.summary();
  const std::string key = "Files checked: ";
  auto at = summary.find(key);
  // A missing line gives UINT64_MAX, which no expected count equals, so the check fails instead of
  // passing as zero.
  if (at == std::string::npos) return UINT64_MAX;
  std::string digits;
  // Takes the rest of the line up to the newline and drops thousands separators: Files checked:
  // 1,204 gives 1204.
  for (std::size_t i = at + key.size(); i < summary.size() && summary[i] != '\n'; ++i)
    if (summary[i] != ',') digits += summary[i];
  // std::stoull throws when the line holds no digits, which ends the test with an exception.
  return std::stoull(digits);
}

// A dry run of the source with the given clean folder; the tests then read its reports.
RunOutcome dry_run(const fs::path& source, const fs::path& clean) {
  return run_copy(source, clean, RunMode::dry_run);
}

// Turns a relative path into the form reports use; a byte that is not UTF-8 appears as text such
// as \xE9, as the odd-names test expects.
std::string under(const fs::path& source, const std::string& relative) {
  return shown(source / relative);
}

// Checks that the run handed on exactly `handed_on` (files of `source`, relative) and that
// `count_source` counted exactly those, bytes included.
void expect_handed_on(const RunOutcome& run, const fs::path& source,
                      const std::vector<std::string>& handed_on) {
  std::multiset<std::string> expected;
  std::uint64_t bytes = 0;
  for (const auto& relative : handed_on) {
    expected.insert(under(source, relative));
    // Bytes come from the files on disk, so the count must match their real sizes.
    bytes += fs::file_size(source / relative);
  }
  // Every file handed on is kept, since make_file gave each one different contents.
  EXPECT_EQ(kept(run), expected);
  // A checked count equal to the list's length shows nothing else was looked at.
  EXPECT_EQ(checked(run), handed_on.size());
  std::atomic<bool> stop{false};
  std::uint64_t ticked_files = 0, ticked_bytes = 0;
  // count_source walks the same tree by itself and reports progress as running totals of files and
  // bytes.
  auto counted = count_source(source, stop, [&](std::uint64_t f, std::uint64_t b) {
    // The file total may repeat between ticks but must not go back, and the last tick must equal
    // the final result.
    EXPECT_GE(f, ticked_files);
    ticked_files = f;
    ticked_bytes = b;
  });
  EXPECT_EQ(counted, std::make_pair(std::uint64_t{handed_on.size()}, bytes));
  EXPECT_EQ(std::make_pair(ticked_files, ticked_bytes), counted);
  // The run's log must hold a line starting with Found, the same count and an opening bracket.
  std::string found = "Found " + std::to_string(handed_on.size()) + " files (";
  EXPECT_TRUE(std::any_of(run.messages.begin(), run.messages.end(), [&](const std::string& m) {
    return m.starts_with(found);
  })) << found;
}

TEST(CopyRunOverSource, WindowsDriveLeavesOutSystemProgramTrashAndSampleFolders) {
  TempFolder temp;
  fs::path c = temp / "C";
  // Files outside every left-out folder, some under names that only resemble a system folder.
  const std::vector<std::string> handed_on = {
      "bootlog.txt",
      "Users/x/Pictures/holiday.jpg",
      "Users/x/Documents/Windows/notes.txt",  // no System32: a user's own folder
      "Users/x/Documents/AppData/old.txt",    // none of Local, Roaming, LocalLow
      "Users/x/Documents/Reports/march.txt",  // no index file
      "Program Files Backup/kept.txt",
  };
  for (const auto& file : handed_on) make_file(c / file);
  // Files inside folders that must be left out; none of them may appear among the kept files.
  for (const char* file : {
           "Program Files/App/app.txt",
           "Program Files (x86)/Old/old.txt",
           "ProgramData/Cache/data.txt",
           "$Recycle.Bin/S-1-5-21/deleted.jpg",
           "System Volume Information/tracking.txt",
           "$WINDOWS.~BT/update.txt",
           "Windows/win.ini",
           "Windows/System32/drivers/etc.txt",
           "Users/x/AppData/Roaming/App/settings.txt",
           "Users/x/AppData/Local/Temp/cache.jpg",
           "Users/x/Pictures/Sample Pictures/Tulips.jpg",
           "Users/Public/Videos/Sample Videos/Wildlife.wmv",
           "Users/x/Pictures/.thumbnails/thumb.jpg",
           "D/$RECYCLE.BIN/trash.jpg",
       })
    make_file(c / file);

  RunOutcome run = dry_run(c, temp / "Clean");
  EXPECT_EQ(run.done, "Finished");
  expect_handed_on(run, c, handed_on);
  const std::string programs = "Windows programs folder - not scanned";
  const std::string recycle = "Windows Recycle Bin - not scanned";
  const std::string samples = "Windows sample pictures, videos or music - not scanned";
  // Each left-out folder is reported once, at the folder and not for its files. Windows is skipped
  // whole, win.ini included, because it holds System32, and D/$RECYCLE.BIN shows names are judged
  // at any depth.
  EXPECT_EQ(skipped(run),
            (std::multiset<std::pair<std::string, std::string>>{
                {under(c, "Program Files"), programs},
                {under(c, "Program Files (x86)"), programs},
                {under(c, "ProgramData"), "Windows program data folder - not scanned"},
                {under(c, "$Recycle.Bin"), recycle},
                {under(c, "D/$RECYCLE.BIN"), recycle},
                {under(c, "System Volume Information"), WINDOWS_SYSTEM},
                {under(c, "$WINDOWS.~BT"), "Windows update folder - not scanned"},
                {under(c, "Windows"), WINDOWS_SYSTEM},
                {under(c, "Users/x/AppData"), APP_DATA},
                {under(c, "Users/x/Pictures/Sample Pictures"), samples},
                {under(c, "Users/Public/Videos/Sample Videos"), samples},
                {under(c, "Users/x/Pictures/.thumbnails"),
                 "Phone thumbnail folder (small preview copies) - not scanned"},
            }));
  // Leaving folders out is not an error.
  EXPECT_TRUE(run.rows("errors.csv").empty());
}

TEST(CopyRunOverSource, ChosenSystemFolderIsReadInFull) {
  // Choosing Program Files, AppData or Windows itself reads it: only subfolders are judged.
  TempFolder temp;
  make_file(temp / "Program Files/App/readme.txt");
  make_folder(temp / "AppData/Roaming");
  make_file(temp / "AppData/Roaming/App/photo.jpg");
  // This Windows holds System32, so met below a source it would be left out.
  make_file(temp / "Windows/System32/drivers/etc.txt");
  // Each chosen folder is a source of its own, with its own clean folder.
  for (const char* chosen : {"Program Files", "AppData", "Windows"}) {
    SCOPED_TRACE(chosen);
    fs::path source = temp / chosen;
    std::vector<std::string> files;
    // The expected list is every regular file found below the chosen folder, as relative paths in
    // raw bytes.
    for (const auto& entry : fs::recursive_directory_iterator(source))
      if (entry.is_regular_file()) files.push_back(path_bytes(entry.path().lexically_relative(source)));
    RunOutcome run = dry_run(source, temp / (std::string("Clean ") + chosen));
    expect_handed_on(run, source, files);
    // Nothing is left out: the subfolders met here, such as Roaming and System32, match no rule at
    // their own level.
    EXPECT_TRUE(skipped(run).empty());
  }
}

TEST(CopyRunOverSource, MacDriveEntersOnlyUsersLibraryAttachmentsAndPhotoOriginals) {
  SORTWELL_NEED_LINKS();
  TempFolder temp;
  fs::path mac = temp / "Mac";
  // Files that must be read: the user's Library opens only Messages or SMS attachments and Mobile
  // Documents, and the photos library only its originals, at its top or under scopes/momentshared.
  const std::vector<std::string> handed_on = {
      "Users/me/Pictures/beach.jpg",
      "Users/me/Pictures/bin/b.txt",  // "bin" is read away from the drive's top
      "Users/me/Library/Messages/Attachments/ab/IMG_0001.jpg",
      "Users/me/Library/SMS/Attachments/cd/IMG_0002.jpg",
      "Users/me/Library/Mobile Documents/com~apple~CloudDocs/Trip/doc.txt",
      "Users/me/Documents/Library/Old/letter.txt",  // a user's own Library: read in full
      "Users/me/Stuff/Trip.app/pic.jpg",            // no Contents: not an app
      "Users/me/Pictures/Family.photoslibrary/originals/A/IMG_1.jpg",
      "Users/me/Pictures/Family.photoslibrary/originals/A/Deeper/IMG_2.jpg",
      "Users/me/Pictures/Family.photoslibrary/scopes/momentshared/originals/F/IMG_3.jpg",
      "Users/me/Code/site/cache/keep.jpg",  // "cache" is no hidden ".cache"
  };
  for (const auto& file : handed_on) make_file(mac / file);
  // System, Library and Applications make the fake drive a Mac drive, so its top folders other
  // than Users are left out.
  for (const char* file : {
           "System/Library/CoreServices/boot.txt",
           "Library/Caches/cache.txt",
           "Applications/Safari.app/Contents/Info.txt",
           "Volumes/Backup/backup.jpg",
           "private/var/log.txt",
           "bin/ls.txt",
           "usr/lib/lib.txt",
           "Users/me/Library/Caches/com.app/cache.jpg",
           "Users/me/Library/Preferences/com.app.plist",
           "Users/me/Library/Messages/chat.db",
           "Users/me/Library/Messages/Archive/old.txt",
           "Users/me/Library/loose.jpg",
           "Users/me/Applications/Holiday.app/Contents/Resources/icon.jpg",
           "Users/me/Pictures/Family.photoslibrary/Info.plist",
           "Users/me/Pictures/Family.photoslibrary/resources/derivatives/IMG_1.jpg",
           "Users/me/Pictures/Family.photoslibrary/database/Photos.sqlite",
           "Users/me/Pictures/Family.photoslibrary/scopes/scope.txt",
           "Users/me/Pictures/Family.photoslibrary/scopes/cloudsharing/x.jpg",
           "Users/me/Pictures/Family.photoslibrary/scopes/momentshared/ms.txt",
           "Users/me/Pictures/Family.photoslibrary/scopes/momentshared/resources/r.jpg",
           "Users/me/.Trash/deleted.jpg",
           "Users/me/.cache/thumbnails/t.png",
           "Users/me/Code/site/node_modules/pkg/fixture.png",
           "Users/me/Code/site/.git/objects/ab/cdef",
       })
    make_file(mac / file);
  // An empty folder in the Library is still reported as left out.
  make_folder(mac / "Users/me/Library/Application Support");
  // A link in the allowed set of the library, and one to a folder that holds the source.
  make_file(temp / "Outside/elsewhere.jpg");
  // masters is in the photos library's allowed set, but as a link it is skipped as LINKED_FOLDER.
  fs::create_directory_symlink(temp / "Outside",
                               mac / "Users/me/Pictures/Family.photoslibrary/masters");
  // Everything leads to the temporary folder, which holds the source itself; followed, it would
  // walk the source again and again, so it must be reported as a link.
  fs::create_directory_symlink(temp.path(), mac / "Users/me/Pictures/Everything");

  RunOutcome run = dry_run(mac, temp / "Clean");
  EXPECT_EQ(run.done, "Finished");
  expect_handed_on(run, mac, handed_on);
  const std::string lib = "Users/me/Library/";
  const std::string photos = "Users/me/Pictures/Family.photoslibrary/";
  // Inside the user's Library and the photos library, files and folders that are not allowed are
  // reported one by one, such as loose.jpg and Info.plist.
  EXPECT_EQ(skipped(run),
            (std::multiset<std::pair<std::string, std::string>>{
                {under(mac, "System"), MAC_SYSTEM},
                {under(mac, "Library"), MAC_SYSTEM},
                {under(mac, "Applications"), MAC_SYSTEM},
                {under(mac, "Volumes"), MAC_SYSTEM},
                {under(mac, "private"), MAC_SYSTEM},
                {under(mac, "bin"), MAC_SYSTEM},
                {under(mac, "usr"), MAC_SYSTEM},
                {under(mac, lib + "Caches"), SYSTEM_LIBRARY_SKIPPED},
                {under(mac, lib + "Preferences"), SYSTEM_LIBRARY_SKIPPED},
                {under(mac, lib + "Application Support"), SYSTEM_LIBRARY_SKIPPED},
                {under(mac, lib + "loose.jpg"), SYSTEM_LIBRARY_SKIPPED},
                {under(mac, lib + "Messages/chat.db"), SYSTEM_LIBRARY_SKIPPED},
                {under(mac, lib + "Messages/Archive"), SYSTEM_LIBRARY_SKIPPED},
                {under(mac, "Users/me/Applications/Holiday.app"), "Mac app - not scanned"},
                {under(mac, photos + "Info.plist"), LIBRARY_SKIPPED},
                {under(mac, photos + "resources"), LIBRARY_SKIPPED},
                {under(mac, photos + "database"), LIBRARY_SKIPPED},
                {under(mac, photos + "masters"), LINKED_FOLDER},
                {under(mac, photos + "scopes/scope.txt"), LIBRARY_SKIPPED},
                {under(mac, photos + "scopes/cloudsharing"), LIBRARY_SKIPPED},
                {under(mac, photos + "scopes/momentshared/ms.txt"), LIBRARY_SKIPPED},
                {under(mac, photos + "scopes/momentshared/resources"), LIBRARY_SKIPPED},
                {under(mac, "Users/me/Pictures/Everything"), LINKED_FOLDER},
                {under(mac, "Users/me/.Trash"), "Mac Trash folder - not scanned"},
                {under(mac, "Users/me/.cache"), DEVELOPER},
                {under(mac, "Users/me/Code/site/node_modules"), DEVELOPER},
                {under(mac, "Users/me/Code/site/.git"), DEVELOPER},
            }));
  EXPECT_TRUE(run.rows("errors.csv").empty());
}

TEST(CopyRunOverSource, LinksLoopsAndOddNamesAreWalkedOnceWithoutHanging) {
  SORTWELL_NEED_LINKS();
  TempFolder temp;
  fs::path s = temp / "source";
  const std::string latin1 = "caf\xE9";  // not UTF-8
  // A link is handed on and checked like a file but is not kept, so these six are counted while
  // only three appear in unique_files.csv.
  const std::vector<std::string> handed_on = {
      "a/photo.jpg",    "Ünïcode/été.jpg", latin1 + "/menu.jpg",
      "a/loop",          // a link to itself is no folder: a file, skipped as a link
      "a/to_file.jpg",   // a link to a file
      "a/dangling.jpg",  // a link to nothing
  };
  make_file(s / "a/photo.jpg");
  make_file(s / "Ünïcode/été.jpg");
  make_file(s / latin1 / "menu.jpg");
  // The relative target loop points back at the link itself.
  fs::create_symlink("loop", s / "a/loop");
  fs::create_symlink(s / "a/photo.jpg", s / "a/to_file.jpg");
  fs::create_symlink(s / "a/nothing", s / "a/dangling.jpg");
  // Both folder links lead back to the source or above it; followed, the walk would not end.
  fs::create_directory_symlink(s, s / "a/up");  // a way round and round
  // The target .. is relative to a, so parent leads back to the source.
  fs::create_directory_symlink("..", s / "a/parent");

  RunOutcome run = dry_run(s, temp / "Clean");
  EXPECT_EQ(run.done, "Finished");
  // The byte E9 in the folder name is shown as the text \xE9.
  EXPECT_EQ(kept(run),
            (std::multiset<std::string>{under(s, "a/photo.jpg"), under(s, "Ünïcode/été.jpg"),
                                        shown(s) + "/caf\\xE9/menu.jpg"}));
  // The checked count includes the three file links.
  EXPECT_EQ(checked(run), handed_on.size());
  const std::string linked_file = "Linked file (symlink) - not copied";
  // Folder links get LINKED_FOLDER and file links their own reason, the dangling one and the one
  // pointing at itself included.
  EXPECT_EQ(skipped(run), (std::multiset<std::pair<std::string, std::string>>{
                              {under(s, "a/dangling.jpg"), linked_file},
                              {under(s, "a/loop"), linked_file},
                              {under(s, "a/parent"), LINKED_FOLDER},
                              {under(s, "a/to_file.jpg"), linked_file},
                              {under(s, "a/up"), LINKED_FOLDER},
                          }));
  std::atomic<bool> stop{false};
  std::uint64_t link_bytes = 0;
  // count_source adds each link's own size, taken here as the length of its stored target, not the
  // size of what it points to.
  for (const char* link : {"a/loop", "a/to_file.jpg", "a/dangling.jpg"})
    link_bytes += fs::read_symlink(s / link).native().size();  // a link's own size
  EXPECT_EQ(count_source(s, stop, nullptr),
            std::make_pair(std::uint64_t{handed_on.size()},
                           fs::file_size(s / "a/photo.jpg") + fs::file_size(s / "Ünïcode/été.jpg") +
                               fs::file_size(s / latin1 / "menu.jpg") + link_bytes));
}

TEST(CopyRunOverSource, VanishedSourceStopsTheRun) {
  TempFolder temp;
  std::atomic<bool> stop{false};
  // A source that does not exist counts as nothing rather than throwing.
  EXPECT_EQ(count_source(temp / "gone", stop, nullptr),
            (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  RunOutcome run = dry_run(temp / "gone", temp / "Clean");
  // The run stops with this message and writes no error row for it.
  EXPECT_EQ(run.done,
            "Stopped early: The source folder can no longer be reached (drive disconnected?).");
  EXPECT_TRUE(run.rows("errors.csv").empty());
}

#if !defined(_WIN32)
// Runs `body` as user "nobody" in a child process when this test runs as root, for whom
// permissions do not stop reading. Gives the child's exit status.
template <typename Body>
int as_unprivileged(Body body) {
  // Not running as root, the body can run in this process and its result is returned as is.
  if (::geteuid() != 0) return body();
  // The child drops its rights and runs the body; the parent waits for its status.
  pid_t child = ::fork();
  if (child == 0) {
    constexpr uid_t NOBODY = 65534;
    // Groups first, then the group id, then the user id: once the user id is dropped the process
    // may no longer change the others. Exit code 100 marks a failed drop, and ::_exit leaves
    // without running the parent's exit handlers.
    if (::setgroups(0, nullptr) != 0 || ::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)
      ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 101 marks a child that did not exit normally, such as one killed by a signal; otherwise its
  // own exit code is returned.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(CopyRunOverSource, FolderThatCannotBeOpenedIsOneErrorRowAndTheRestIsWalked) {
  TempFolder temp;
  fs::permissions(temp.path(), fs::perms::all);  // so that "nobody" may make the Clean folder
  fs::path s = temp / "source";
  make_file(s / "a/before.jpg");
  make_file(s / "locked/inside.jpg");
  make_file(s / "z/after.jpg");
  // With every permission removed, locked is unreadable to anyone but root, hence the run as
  // nobody.
  fs::permissions(s / "locked", fs::perms::none);

  // The child writes what it found into a file: the run's reports, its count and its log.
  fs::path clean = temp / "Clean";
  // Made by this process and opened to all, so the child can write its reports and outcome.txt
  // into it.
  make_folder(clean);
  fs::permissions(clean, fs::perms::all);
  // The child shares no memory with the test, so it writes the count and the report folder path to
  // outcome.txt; its reports stay on disk for the parent.
  int status = as_unprivileged([&] {
    std::atomic<bool> stop{false};
    auto counted = count_source(s, stop, nullptr);
    RunOutcome run = dry_run(s, clean);
    std::ofstream out(clean / "outcome.txt");
    out << counted.first << "\n" << run.report_folder.string() << "\n";
    return 0;
  });
  // 0 means the body ran to its end; 100 or 101 come from as_unprivileged.
  ASSERT_EQ(status, 0);
  std::ifstream in(clean / "outcome.txt");
  std::uint64_t counted = 0;
  std::string report_folder;
  in >> counted >> report_folder;
  // An outcome holding only the child's report folder, from which the checks below read rows and
  // the summary.
  RunOutcome run;
  run.report_folder = report_folder;
  // inside.jpg is neither counted nor checked, while the files before and after locked are.
  EXPECT_EQ(counted, 2u);
  EXPECT_EQ(checked(run), 2u);
  EXPECT_EQ(kept(run),
            (std::multiset<std::string>{under(s, "a/before.jpg"), under(s, "z/after.jpg")}));
  auto errors = run.rows("errors.csv");
  // The locked folder gives exactly one error row, with its path in column 0 and the message in
  // column 2.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0][0], under(s, "locked"));
  EXPECT_EQ(errors[0][2],
            "Cannot open folder: no permission.");
}
#else
TEST(CopyRunOverSource, FolderThatCannotBeOpenedIsOneErrorRowAndTheRestIsWalked) {
  GTEST_SKIP() << "folders are locked here by POSIX modes and a process of another user";
}
#endif

TEST(CountSource, StopSetBeforehandCountsNothing) {
  TempFolder temp;
  make_file(temp / "a/photo.jpg");
  // Stop is already set, so the count returns zeros and the callback is never called, though a
  // file exists.
  std::atomic<bool> stop{true};
  int ticks = 0;
  EXPECT_EQ(count_source(temp.path(), stop, [&](std::uint64_t, std::uint64_t) { ++ticks; }),
            (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  EXPECT_EQ(ticks, 0);
}

// ---------------------------------------------------------------------------------------------
// Folders inside each other.

TEST(FoldersOverlap, SameOrInsideEitherWayExceptExternalDrivesUnderMacRoot) {
  const std::tuple<const char*, const char*, Os, bool> cases[] = {
      {"/a/b", "/a/b", Os::linux, true},
      {"/a/b", "/a/b/", Os::linux, true},
      {"/a/b", "/a/b/Clean", Os::linux, true},
      {"/a/b/Photos", "/a/b", Os::linux, true},
      {"/a/b", "/a/c", Os::linux, false},
      {"/a/b", "/a/bc", Os::linux, false},  // a longer name is no folder inside
      {"/a/B", "/a/b/Clean", Os::linux, false},
      {"/a/x/../b", "/a/b/Clean", Os::linux, true},
      {"/", "/Volumes/Backup/Clean", Os::linux, true},
      {"/", "/Volumes/Backup/Clean", Os::macos, false},
      {"/", "/Volumes/Backup", Os::macos, false},
      {"/", "/Volumes", Os::macos, true},
      {"/", "/volumes/Backup", Os::macos, true},
      {"/", "/Users/me/Clean", Os::macos, true},
      {"/Volumes/Backup/Clean", "/", Os::macos, true},
      {"/Users", "/Volumes/Backup", Os::macos, false},
      {"C:\\Photos", "c:\\PHOTOS\\Clean", Os::windows, true},
      {"C:\\Photos", "C:/Photos", Os::windows, true},
      {"\\\\?\\C:\\Photos", "C:\\Photos\\Clean", Os::windows, true},
      {"C:\\", "C:\\Clean", Os::windows, true},
      {"C:\\Photos", "D:\\Photos", Os::windows, false},
      {"\\\\nas\\share\\Photos", "\\\\NAS\\share", Os::windows, true},
  };
  for (const auto& [a, b, os, overlap] : cases) {
    // Labels a failure with both paths and the system as a number.
    SCOPED_TRACE(std::string(a) + " | " + b + " | " + std::to_string(static_cast<int>(os)));
    EXPECT_EQ(folders_overlap(a, b, os), overlap);
  }
}

}  // namespace
}  // namespace sortwell
