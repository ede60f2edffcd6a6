// The frame the Clean-folder tools share: progress records, summary.txt and the closing log.
#include "tools/check_run.h"

#include <gtest/gtest.h>

#include "store/kept_index.h"
#include "support/temp_folder.h"
#include "tools/tool_events.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::gather;
using testing::read_file;
using testing::TempFolder;

TEST(CheckRun, ThrottlesProgressAndClosesWithSummaryAndLog) {
  TempFolder temp;
  fs::path clean = temp / "Clean";
  fs::create_directories(clean / "Reports");
  open_real_index(clean / "Reports" / INDEX_NAME)->close();

  EventQueue events;
  double now = 0.0;  // the frame's clock, moved by hand
  CheckRun frame(clean, events, "Backup", [&now] { return now; });
  auto index = frame.start(ReportKind::backup);
  frame.csv("backup.csv", {"result", "file", "detail"}).write_row({"COPIED", "a.jpg", ""});
  frame.progress("first");  // the first record of a run always goes out
  now = 0.49;
  frame.progress("too soon");
  frame.progress("forced", "", nullptr, Force::yes);
  // The reports are flushed with every record that goes out.
  EXPECT_EQ(read_file(*frame.report_folder() / "backup.csv"),
            "\xEF\xBB\xBFresult,file,detail\r\nCOPIED,a.jpg,\r\n");
  now = 0.98;
  frame.progress("too soon after the forced one");
  now = 100.0;
  Meter meter(4096, 0.0);
  meter.add(1024);
  frame.progress("later", "Photos/a.jpg", &meter);
  index->close();
  frame.finish(Outcome{RunResult::finished, "", false}, {"Files in the Clean folder: 1"});

  testing::ToolRun run = gather(events);
  ASSERT_EQ(run.progress.size(), 3u);
  EXPECT_EQ(run.progress[0].text, "first");
  EXPECT_EQ(run.progress[0].eta_text, "");
  EXPECT_EQ(run.progress[0].percent, 0);
  EXPECT_EQ(run.progress[1].text, "forced");
  EXPECT_EQ(run.progress[2].current, "Photos/a.jpg");
  EXPECT_EQ(run.progress[2].percent, 25);
  EXPECT_EQ(run.progress[2].eta_text, "25% of 4.0 KB done - about 5 min left");

  EXPECT_EQ(run.report_folder.parent_path(), clean / "Reports");
  EXPECT_EQ(run.report_folder.filename(), frame.run_id() + "_backup");
  std::string summary = run.summary();
  std::string head = "\xEF\xBB\xBFSortwell 1.0 - Backup\nFolder: " + clean.string() + "\nStarted: ";
  EXPECT_TRUE(summary.starts_with(head)) << summary;
  EXPECT_NE(summary.find("\nResult: Finished\nTime taken: 1 min\n\nFiles in the Clean "
                         "folder: 1\n\nNothing in the Clean folder was moved, changed or "
                         "deleted.\n"),
            std::string::npos)
      << summary;
  // The log starts at the result: the title, folder and times go only to summary.txt.
  EXPECT_EQ(run.messages,
            (std::vector<std::string>{"Result: Finished", "Time taken: 1 min", "",
                                      "Files in the Clean folder: 1", "", NOTHING_CHANGED}));
  EXPECT_EQ(run.done, "Finished");
}

}  // namespace
}  // namespace sortwell
