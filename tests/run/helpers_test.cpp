/*
 * Unit tests for the run's small helpers: the category chosen by extension, texts for byte sizes
 * and durations, spreadsheet cell guarding, Windows long-path forms, path and error texts,
 * drive-size suggestions, housekeeping names, file fingerprints, the progress meter and the
 * progress lines. Most tests walk a table of inputs and expected outputs under SCOPED_TRACE, so a
 * failure names the input that broke. The fingerprint tests write files into a TempFolder and
 * check them against fixed digests, against the md5sum and sha256sum tools, and against a writer
 * thread that grows the file during the read.
 */
#include "run/helpers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "run/errors.h"
#include "run/events.h"
#include "run/meter.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

using testing::TempFolder;
using testing::write_file;

// Only the text after the last dot counts, so "archive.tar.gz" falls to Other. A name that is only
// a dot and an extension (".jpg") or that ends in a dot has no extension here and is also Other.
TEST(Category, GoesByTheLastExtensionInLowerCase) {
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {
      {"IMG_1.JPG", "Photos"},   {"clip.MTS", "Videos"},     {"song.Flac", "Music"},
      {"a.docx", "Documents"},   {"archive.tar.gz", "Other"}, {".jpg", "Other"},
      {"photo.", "Other"},       {"noext", "Other"},          {"x.heic", "Photos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(category(c.name), c.kind);
  }
}

// The unit is chosen from the raw byte count before rounding. 1048575 is just under 1024*1024, so
// it stays in KB and prints "1,024.0 KB", not "1.0 MB". Counts under 1024 print without decimals
// and say "bytes" even for 1. TB is the largest unit, so 1500 TB keeps a thousands separator.
TEST(SizeText, UsesUnitsOf1024AndRoundsAfterChoosingTheUnit) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {1023, "1,023 bytes"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1,024.0 KB"},
      {1048576, "1.0 MB"},
      {524288000, "500.0 MB"},
      {1500ull * 1024 * 1024 * 1024 * 1024, "1,500.0 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(size_text(c.bytes), c.text);
  }
}

// Time is cut down, not rounded. 59.9 s is still "under a minute", and 172799 s (47 h 59 min 59 s)
// shows "47 h 59 min". Days begin at 172800 s (48 h), so a day and a half still reads in hours.
// Negative input falls back to "under a minute".
TEST(DurationText, CutsToWholeUnitsAndNeverSingular) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {59.9, "under a minute"}, {60, "1 min"},           {3599, "59 min"},
      {3600, "1 h 0 min"},      {3660, "1 h 1 min"},     {172799, "47 h 59 min"},
      {172800, "2 days 0 h"},   {-5, "under a minute"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(duration_text(c.seconds), c.text);
  }
}

// Only a leading =, -, +, @, tab or carriage return gets the quote prefix. The same characters
// later in the text, and an empty cell, pass through unchanged.
TEST(Cell, GuardsFormulaStartsOnly) {
  EXPECT_EQ(cell("=SUM(A1)"), "'=SUM(A1)");
  EXPECT_EQ(cell("-12"), "'-12");
  EXPECT_EQ(cell("+1"), "'+1");
  EXPECT_EQ(cell("@x"), "'@x");
  EXPECT_EQ(cell("\tx"), "'\tx");
  EXPECT_EQ(cell("\rx"), "'\rx");
  EXPECT_EQ(cell("a=b"), "a=b");
  EXPECT_EQ(cell(""), "");
}

// Each case checks both directions. A drive path or a UNC path gains its long prefix. Applying
// long_path_text to a form that is already long changes nothing. shown_text strips the prefix back
// to the plain form. Linux and macOS leave the text as given.
TEST(LongPath, WindowsFormsRoundTripAndOtherSystemsAreUntouched) {
  struct Case {
    const char* plain;
    const char* long_form;
  } cases[] = {
      {"C:\\Photos\\a.jpg", "\\\\?\\C:\\Photos\\a.jpg"},
      {"\\\\server\\share\\a.jpg", "\\\\?\\UNC\\server\\share\\a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(long_path_text(c.plain, Os::windows), c.long_form);
    EXPECT_EQ(long_path_text(c.long_form, Os::windows), c.long_form);
    EXPECT_EQ(shown_text(c.long_form, Os::windows), c.plain);
    EXPECT_EQ(long_path_text(c.plain, Os::linux), c.plain);
    EXPECT_EQ(long_path_text(c.plain, Os::macos), c.plain);
  }
}

// Valid UTF-8 passes through. The lone byte 0xE9 followed by '.' is not valid UTF-8, so it is
// written out as the four characters \xE9.
TEST(Shown, EscapesBytesThatAreNotUtf8) {
  EXPECT_EQ(shown(std::filesystem::path("/a/caf\xC3\xA9.jpg")), "/a/caf\xC3\xA9.jpg");
  EXPECT_EQ(shown(std::filesystem::path("/a/caf\xE9.jpg")), "/a/caf\\xE9.jpg");
}

// describe strips long-path prefixes wherever they appear in the message, including the UNC form.
// It falls back to the type name when what() is empty. For filesystem errors it joins the message,
// the system error text and the bracketed path.
TEST(Describe, RemovesLongPathPrefixesAndNamesEmptyErrors) {
  EXPECT_EQ(describe(std::runtime_error("cannot open \\\\?\\C:\\x and \\\\?\\UNC\\srv\\y")),
            "cannot open C:\\x and \\\\srv\\y");
  EXPECT_EQ(describe(RunAborted("")), "RunAborted");
  std::filesystem::filesystem_error missing(
      "Cannot open file", "/no/such", std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(describe(missing), "Cannot open file: No such file or directory [/no/such]");
}

// Sizes here are in decimal gigabytes (1e9 bytes). The boundaries come in pairs: 400 still fits
// "500 GB" while 401 needs "1 TB", and 19200 fits "24 TB" while 19300 needs "25 TB". Zero still
// gets the smallest size.
TEST(SuggestDrive, PicksTheFirstSizeWithRoomToGrow) {
  struct Case {
    double gigabytes;
    const char* drive;
  } cases[] = {
      {0, "128 GB"},     {100, "128 GB"},   {300, "500 GB"},   {400, "500 GB"},
      {401, "1 TB"},     {1500, "2 TB"},    {6500, "10 TB"},   {19200, "24 TB"},
      {19300, "25 TB"},  {40000, "50 TB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gigabytes);
    EXPECT_EQ(suggest_drive(static_cast<std::uint64_t>(c.gigabytes * 1e9)), c.drive);
  }
}

// Ordinary clutter names match in any case (DESKTOP.INI). The ".sortwell-" prefix of unfinished
// copies only matches in lower case. A clutter name with an extra extension is a real file.
TEST(IsHousekeeping, KnowsClutterAndOurOwnUnfinishedCopies) {
  for (const char* name : {"Thumbs.db", "DESKTOP.INI", ".DS_Store", "._IMG_1.JPG",
                           ".sortwell-abc.partial", ".review-x"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_housekeeping(name));
  }
  for (const char* name : {"thumbs.db.jpg", ".Sortwell-abc.partial", "IMG_1.JPG"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(is_housekeeping(name));
  }
}

TEST(Fingerprint, GivesSizeMd5AndSha256InOnePass) {
  TempFolder temp;
  write_file(temp / "empty", "");
  write_file(temp / "abc", "abc");
  Fingerprint empty = fingerprint(temp / "empty");
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Fingerprint abc = fingerprint(temp / "abc");
  EXPECT_EQ(abc.md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(abc.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A missing file throws filesystem_error rather than giving an empty fingerprint.
  EXPECT_THROW(fingerprint(temp / "missing"), std::filesystem::filesystem_error);
}

// Output of a shell command, first word only (the digest tools print "digest  path").
std::string first_word_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[256] = {};
  // If the command prints nothing, fgets returns null and the result is an empty string, so the
  // comparison fails instead of reading an unset buffer.
  std::string out = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
  ::pclose(pipe);
  // When there is no space, find gives npos and the whole line, newline included, is returned.
  return out.substr(0, out.find(' '));
}

TEST(Fingerprint, AgreesWithTheDigestToolsOverSeveralBlocks) {
  TempFolder temp;
  // One and a half chunks plus 7 bytes makes the read cross a chunk boundary and end on a short
  // final chunk.
  std::string data(CHUNK_SIZE + CHUNK_SIZE / 2 + 7, '\0');
  // Each byte depends on its position, so a block that is repeated, skipped or reordered changes
  // both digests.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_file(temp / "big.bin", data);
  Fingerprint found = fingerprint(temp / "big.bin");
  EXPECT_EQ(found.size, data.size());
  EXPECT_EQ(found.md5, first_word_of("md5sum " + (temp / "big.bin").string()));
  EXPECT_EQ(found.sha256, first_word_of("sha256sum " + (temp / "big.bin").string()));
}

TEST(Fingerprint, FailsWhenTheFileGrowsWhileRead) {
  TempFolder temp;
  std::filesystem::path path = temp / "growing";
  // 64 MiB keeps the read running long enough for the writer thread to append during it.
  write_file(path, std::string(64 * 1024 * 1024, 'x'));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    // The writer keeps appending and flushing single bytes until done is set. That happens only
    // after fingerprint has returned or thrown, so the file is always growing during the read.
    while (!done) {
      out << 'y';
      out.flush();
    }
  });
  std::string error;
  try {
    fingerprint(path);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  done = true;
  writer.join();
  // If fingerprint finished without noticing the growth, error stays empty and this check fails.
  EXPECT_EQ(error, "File changed while it was being read");
}

TEST(Meter, PercentAndTimeLeft) {
  // With a total of zero the meter counts as complete (100%) and shows no text.
  Meter empty(0, 0.0);
  EXPECT_EQ(empty.percent(), 100);
  EXPECT_EQ(empty.text(100.0), "");

  Meter meter(10ull * 1024 * 1024 * 1024, 0.0);
  meter.add(meter.total / 4);
  EXPECT_EQ(meter.percent(), 25);
  // With the meter started at 0.0, a quarter done by 19.9 s gives no estimate yet. By 100 s the
  // remaining three quarters take 300 s, which is "about 5 min left".
  EXPECT_EQ(meter.text(19.9), "25% of 10.0 GB done");
  EXPECT_EQ(meter.text(100.0), "25% of 10.0 GB done - about 5 min left");

  // Adding past the total holds the percent at 100, and the time-left part is dropped.
  meter.add(meter.total);  // more than the total
  EXPECT_EQ(meter.percent(), 100);
  EXPECT_EQ(meter.text(100.0), "100% of 10.0 GB done");
}

TEST(ProgressLines, CountersAndCurrentFileCut) {
  ProgressRecord record;
  record.checked = 1234;
  record.problems = 2;
  // Counters not set print as 0, and large counts get thousands separators.
  EXPECT_EQ(progress_line(record),
            "Checked: 1,234  |  Unique: 0  |  Duplicates: 0  |  Skipped: 0  |  Problems: 2");
  // A non-empty text replaces the whole counter line.
  record.text = "Counting files: 3 found (3 bytes)";
  EXPECT_EQ(progress_line(record), "Counting files: 3 found (3 bytes)");

  EXPECT_EQ(current_file_line(""), "");
  // 110 characters is the most that is shown in full.
  std::string exact(110, 'a');
  EXPECT_EQ(current_file_line(exact), "Working on: " + exact);
  // 10 + 106 ASCII characters plus the two-byte é make 117 characters. The cut keeps the last 107
  // characters behind "..." (110 in all), counting characters, not bytes, so é is not split.
  std::string longer = std::string(10, 'b') + std::string(106, 'a') + "\xC3\xA9";  // 117 chars
  EXPECT_EQ(current_file_line(longer), "Working on: ..." + std::string(106, 'a') + "\xC3\xA9");
}

}  // namespace
}  // namespace sortwell
