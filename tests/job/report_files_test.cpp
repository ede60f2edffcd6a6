// The files a job leaves in its report folder, as they lie on the drive: the CSV form, a report
// never written over another, summary.txt's line ends on each system, and errors that name the
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/os.h"
#include "base/path_bytes.h"
#include "job/csv_writer.h"
#include "job/report.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

TEST(CsvReport, FieldsQuotedOnlyWhereNeededBehindAByteOrderMark) {
  TempFolder folder;
  // A name in two scripts: the file is made under its Unicode name on every system.
  const fs::path path = folder / path_of_bytes("d\xC3\xA9j\xC3\xA0 \xE5\x86\x99\xE7\x9C\x9F.csv");
  CsvWriter csv(path, {"path", "reason"});
  csv.write_row({"a,b", "say \"no\""});
  csv.write_row({"two\r\nlines", "plain"});
  csv.write_row({"", "\xC3\xA9t\xC3\xA9"});
  csv.flush();
  // Flushed rows are in the file before it is closed.
  EXPECT_NE(read_file(path).find("plain\r\n"), std::string::npos);
  csv.close();
  EXPECT_EQ(read_file(path),
            "\xEF\xBB\xBFpath,reason\r\n"
            "\"a,b\",\"say \"\"no\"\"\"\r\n"
            "\"two\r\nlines\",plain\r\n"
            ",\xC3\xA9t\xC3\xA9\r\n");
  EXPECT_THROW(csv.write_row({"late"}), std::runtime_error);
  csv.close();  // a second close does nothing
}

TEST(CsvReport, NeverWritesOverAReportAndNamesWhatItCouldNotCreate) {
  TempFolder folder;
  write_file(folder / "errors.csv", "kept");
  try {
    CsvWriter csv(folder / "errors.csv", {"path"});
    FAIL() << "an existing report was opened";
  } catch (const fs::filesystem_error& e) {
    EXPECT_EQ(e.code(), std::errc::file_exists);
    EXPECT_EQ(e.path1(), folder / "errors.csv");
  }
  EXPECT_EQ(read_file(folder / "errors.csv"), "kept");
  EXPECT_THROW(CsvWriter(folder / "gone" / "errors.csv", {"path"}), fs::filesystem_error);
}

TEST(ReportFiles, SummaryEndsItsLinesAsTheSystemDoesAndIsWrittenAnew) {
  TempFolder folder;
  write_file(folder / "summary.txt", "an earlier, longer summary that must not show through");
  write_summary(folder.path(), Summary{{"Copied 2 files"}, {"Nothing needs you"}});
  const std::string end = CURRENT_OS == Os::windows ? "\r\n" : "\n";
  EXPECT_EQ(read_file(folder / "summary.txt"),
            "\xEF\xBB\xBF" "Copied 2 files" + end + "Nothing needs you" + end);

  write_report_file(folder / "report.html", "<p>first</p>");
  write_report_file(folder / "report.html", "<p>2</p>");
  EXPECT_EQ(read_file(folder / "report.html"), "<p>2</p>");
  try {
    write_report_file(folder / "gone" / "report.html", "x");
    FAIL() << "wrote into a folder that is not there";
  } catch (const fs::filesystem_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write report.html"), std::string::npos)
        << e.what();
    EXPECT_EQ(e.path1(), folder / "gone" / "report.html");
  }
}

}  // namespace
}  // namespace sortwell
