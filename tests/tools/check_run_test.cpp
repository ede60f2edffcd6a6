// The frame the Clean-folder tools share: progress records, summary.txt and the closing log.
#include "tools/check_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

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
  CheckRun frame(clean, events, "Backup");
  auto index = frame.start("_backup");
  frame.csv("backup.csv", {"result", "file", "detail"}).write_row({"COPIED", "a.jpg", ""});
  frame.progress("first");  // the first record of a run always goes out
  frame.progress("too soon");
  frame.progress("forced", "", nullptr, Force::yes);
  // The reports are flushed with every record that goes out.
  EXPECT_EQ(read_file(*frame.report_folder() / "backup.csv"),
            "\xEF\xBB\xBFresult,file,detail\r\nCOPIED,a.jpg,\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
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
  EXPECT_EQ(run.progress[2].eta_text, meter.text());

  EXPECT_EQ(run.report_folder.parent_path(), clean / "Reports");
  EXPECT_EQ(run.report_folder.filename(), frame.run_id() + "_backup");
  std::string summary = run.summary();
  std::string head = "\xEF\xBB\xBFSortwell 1.0 - Backup\nFolder: " + clean.string() + "\nStarted: ";
  EXPECT_TRUE(summary.starts_with(head)) << summary;
  EXPECT_NE(summary.find("\nResult: Finished\nTime taken: under a minute\n\nFiles in the Clean "
                         "folder: 1\n\nNothing in the Clean folder was moved, changed or "
                         "deleted.\n"),
            std::string::npos)
      << summary;
  // The log starts at the result: the title, folder and times go only to summary.txt.
  EXPECT_EQ(run.messages,
            (std::vector<std::string>{"Result: Finished", "Time taken: under a minute", "",
                                      "Files in the Clean folder: 1", "", NOTHING_CHANGED}));
  EXPECT_EQ(run.done, "Finished");
}

}  // namespace
}  // namespace sortwell
