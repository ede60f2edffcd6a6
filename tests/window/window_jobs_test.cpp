// Real jobs started from the window on real folders, each run to its "done": a dry run, a real
// copy, a health check, a backup and the similar-photo finder; and a run stopped, and the window
// closed, while it works, and the next one run after it.
#include <QCheckBox>
#include <QCloseEvent>

#include <unistd.h>

#include "base/text.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"
#include "window_driver.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using namespace testing;

enum class State { idle, running, stopping };

// The controls as each state leaves them: "Stop after current file" the other way round from the
// job controls while a job runs normally, and everything disabled while it stops.
void expect_state(QWidget& window, State state) {
  const bool jobs = state == State::idle, stop = state == State::running;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    SCOPED_TRACE(b->text().toStdString());
    if (b->text() == "Stop after current file") {
      EXPECT_EQ(b->isEnabled(), stop);
    } else if (QStringList{"Start", "Browse", "Health check", "Find similar photos",
                           "Back up Clean folder..."}
                   .contains(b->text()) ||
               qobject_cast<QCheckBox*>(b)) {
      EXPECT_EQ(b->isEnabled(), jobs);
    } else if (b->text() != "Open reports folder" && b->text() != "Open report") {  // help
      EXPECT_TRUE(b->isEnabled());
    }
  }
  // The fields stay editable: what is typed counts for the next job.
  EXPECT_TRUE(source_field(window)->isEnabled());
  EXPECT_TRUE(destination_field(window)->isEnabled());
}

bool done(App& window) {
  return wait_until([&] { return !window.running(); });
}

// A small source: two different files and a copy of one, under a name that is not ASCII.
fs::path small_source(const TempFolder& temp) {
  fs::path source = temp / "Old drive \xC3\xA9t\xC3\xA9";
  write_file(source / "IMG_0001.JPG", "pretend jpeg 1");
  write_file(source / "Copies" / "IMG_0001.JPG", "pretend jpeg 1");
  write_file(source / "letter.pdf", "%PDF-1.4 letter");
  return source;
}

TEST(WindowJobs, DryRunRunsToItsDoneAndTheControlsComeBack) {
  TempFolder temp;
  fs::path source = small_source(temp), clean = temp / "Clean";
  auto before = snapshot(source);
  Boxes boxes;
  App window;
  window.show();
  type(source_field(window), q(source));
  type(destination_field(window), q(clean));
  click(window, "Start");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  EXPECT_NE(progress(window), "Ready");
  expect_state(window, State::running);

  ASSERT_TRUE(done(window));
  EXPECT_TRUE(boxes.seen.empty());
  expect_state(window, State::idle);
  EXPECT_EQ(current(window), "Finished");
  EXPECT_EQ(progress(window),
            "Checked: 3  |  Unique: 2  |  Duplicates: 1  |  Skipped: 0  |  Problems: 0");
  QStringList log = log_lines(window);
  EXPECT_EQ(log.front(), "");  // the line that sets each job apart
  EXPECT_TRUE(log.contains("Starting DRY RUN (nothing will be copied)."))
      << log.join("\n").toStdString();
  EXPECT_TRUE(log.contains("Result: Finished")) << log.join("\n").toStdString();
  EXPECT_TRUE(button(window, "Open reports folder")->isEnabled());
  // The run's page, to open in the browser; this platform has none.
  QAbstractButton* report = button(window, "Open report");
  ASSERT_TRUE(report->isEnabled());
  QTest::mouseClick(report, Qt::LeftButton);
  const Box& box = boxes.next();
  EXPECT_EQ(box.title, "Cannot open report");
  EXPECT_TRUE(box.text.endsWith("report.html.")) << box.text.toStdString();
  boxes.seen.clear();

  // Nothing copied, the reports written, the source untouched.
  EXPECT_FALSE(fs::exists(clean / "Photos"));
  bool summary = false;
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().filename().string().ends_with("_dry_run"))
      summary = fs::exists(entry.path() / "summary.txt");
  EXPECT_TRUE(summary);
  EXPECT_EQ(snapshot(source), before);
}

TEST(WindowJobs, RealCopyAfterYesFillsTheCleanFolder) {
  TempFolder temp;
  fs::path source = small_source(temp), clean = temp / "Clean";
  Boxes boxes;
  App window;
  window.show();
  type(source_field(window), q(source));
  type(destination_field(window), q(clean));
  click(window, "Dry run: check everything and write reports, but copy nothing");
  boxes.answer(QMessageBox::Yes);
  click(window, "Start");
  EXPECT_EQ(boxes.next().title, "Start copying?");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_TRUE(done(window));
  EXPECT_EQ(current(window), "Finished");
  EXPECT_EQ(read_file(clean / "Photos/Undated/IMG_0001.JPG"), "pretend jpeg 1");
  EXPECT_EQ(read_file(clean / "Documents/letter.pdf"), "%PDF-1.4 letter");
  EXPECT_TRUE(fs::exists(clean / "Reports/sortwell_index.sqlite"));
}

TEST(WindowJobs, TheArchivesTickBoxHasTheRunReadEveryArchiveAsAFolder) {
  TempFolder temp;
  fs::path source = temp / "source", clean = temp / "Clean";
  write_file(temp / "photos/IMG_0001.JPG", "pretend jpeg 1");
  fs::create_directories(source);
  std::string zip = "cd " + shell_quote(temp / "photos") + " && zip -q " +
                    shell_quote(source / "holiday.zip") + " IMG_0001.JPG";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "needs the zip command";
  Boxes boxes;
  App window;
  window.show();
  type(source_field(window), q(source));
  type(destination_field(window), q(clean));
  click(window, "Read every .zip and .tar archive as a folder (Takeout exports always are)");
  click(window, "Start");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_TRUE(done(window));
  EXPECT_EQ(current(window), "Finished");
  QStringList log = log_lines(window);
  EXPECT_TRUE(log.contains("Archives read in place (their files are counted above): 1 holding 1 files"))
      << log.join("\n").toStdString();
}

// A Clean folder filled by a real copy run, for the tools.
fs::path filled_clean(const TempFolder& temp) {
  fs::path clean = temp / "Clean";
  RunOutcome run = run_copy(small_source(temp), clean);
  EXPECT_EQ(run.done, "Finished");
  return clean;
}

TEST(WindowJobs, HealthCheckAsksThenChecksTheCleanFolder) {
  TempFolder temp;
  fs::path clean = filled_clean(temp);
  Boxes boxes;
  App window;
  window.show();
  type(destination_field(window), q(clean));

  boxes.answer(QMessageBox::No);
  click(window, "Health check");
  const Box& question = boxes.next();
  EXPECT_EQ(question.title, "Start health check?");
  EXPECT_EQ(question.text,
            "This re-reads every file in the Clean folder and compares it with its fingerprint. "
            "On a big archive it can take as long as the original copy.\n\n"
            "Nothing will be changed. Start?");
  settle();
  EXPECT_FALSE(window.running());
  EXPECT_TRUE(log_lines(window).isEmpty());

  boxes.answer(QMessageBox::Yes);
  click(window, "Health check");
  boxes.next();
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_TRUE(done(window));
  EXPECT_EQ(current(window), "Finished");
  EXPECT_TRUE(log_lines(window).contains(
      "Re-reading 2 files (29 bytes) and comparing each with its fingerprint."))
      << log_lines(window).join("\n").toStdString();
  bool report = false;
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().filename().string().ends_with("_health_check"))
      report = fs::exists(entry.path() / "health_check.csv");
  EXPECT_TRUE(report);
  // A report page is a copy run's: the health check leaves none to open.
  EXPECT_TRUE(button(window, "Open reports folder")->isEnabled());
  EXPECT_FALSE(button(window, "Open report")->isEnabled());
}

TEST(WindowJobs, BackupChoosesAFolderAsksAndCopies) {
  TempFolder temp;
  fs::path clean = filled_clean(temp);
  fs::path drive = temp / "Backup drive";
  fs::create_directories(drive / "Old stuff");  // not empty: the backup goes into Clean inside it
  Chooser chooser;
  chooser.answers = {std::nullopt, q(drive), q(drive)};
  Boxes boxes;
  App window({}, chooser.seam());
  window.show();
  type(destination_field(window), q(clean));

  // A cancelled chooser starts nothing and asks nothing.
  click(window, "Back up Clean folder...");
  ASSERT_TRUE(wait_until([&] { return chooser.titles.size() == 1; }, 2000));
  EXPECT_EQ(chooser.titles[0], "Choose where to put the backup (another drive)");
  settle();
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_FALSE(window.running());

  // No: nothing is made on the drive.
  boxes.answer(QMessageBox::No);
  click(window, "Back up Clean folder...");
  const Box& question = boxes.next();
  EXPECT_EQ(question.title, "Start backup?");
  const QString lead = "The Clean folder will be backed up to:\n" + q(drive / "Clean");
  const QString tail =
      "\n\nIt checks there is enough room first. Every file is copied and read back to check "
      "it. Files already in the backup are skipped. Nothing is deleted from either folder."
      "\n\nStart?";
  EXPECT_TRUE(question.text.startsWith(lead)) << question.text.toStdString();
  EXPECT_TRUE(question.text.endsWith(tail)) << question.text.toStdString();
  // Between them, the room on the drive, after an empty line.
  EXPECT_TRUE(question.text.mid(lead.size()).startsWith("\n\nFree space on that drive: "))
      << question.text.toStdString();
  settle();
  EXPECT_FALSE(fs::exists(drive / "Clean"));

  boxes.answer(QMessageBox::Yes);
  click(window, "Back up Clean folder...");
  boxes.next();
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_TRUE(done(window));
  EXPECT_EQ(current(window), "Finished");
  EXPECT_EQ(read_file(drive / "Clean/Photos/Undated/IMG_0001.JPG"), "pretend jpeg 1");
  EXPECT_TRUE(fs::exists(drive / "Clean/Reports/sortwell_index.sqlite"));
}

TEST(WindowJobs, BackupRefusesAFolderThatOverlapsTheCleanFolder) {
  TempFolder temp;
  fs::path clean = filled_clean(temp);
  fs::create_directories(clean / "Spare");
  Chooser chooser;
  // Inside the Clean folder; and its parent, where the backup would be the Clean folder itself.
  chooser.answers = {q(clean / "Spare"), q(temp.path())};
  Boxes boxes;
  App window({}, chooser.seam());
  window.show();
  type(destination_field(window), q(clean));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    click(window, "Back up Clean folder...");
    const Box& box = boxes.next();
    EXPECT_EQ(box.title, "Cannot start");
    EXPECT_EQ(box.text,
              "The backup can't go inside the Clean folder, or the Clean folder inside the "
              "backup. Choose a folder on another drive.");
    EXPECT_FALSE(window.running());
  }
}

TEST(WindowJobs, SimilarPhotosStartsWithoutAQuestion) {
  TempFolder temp;
  fs::path clean = filled_clean(temp);
  Boxes boxes;
  App window;
  window.show();
  type(destination_field(window), q(clean));
  click(window, "Find similar photos");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_TRUE(done(window));
  EXPECT_TRUE(boxes.seen.empty());
#if SORTWELL_WITH_VIPS
  EXPECT_EQ(current(window), "Finished");
#else
  EXPECT_TRUE(current(window).startsWith("Stopped early: The similar-photo check needs"));
#endif
}

// A source whose files each take a while to read: sparse files of zeros, no room on the disk.
fs::path slow_source(const TempFolder& temp) {
  fs::path source = temp / "Slow";
  fs::create_directories(source);
  for (int i = 0; i < 4; ++i) {
    fs::path file = source / ("big" + std::to_string(i) + ".bin");
    write_file(file, std::to_string(i));
    fs::resize_file(file, std::uintmax_t{384} << 20);
  }
  return source;
}

TEST(WindowJobs, StopAndCloseWhileAJobRunsLoseNothing) {
  TempFolder temp;
  fs::path source = slow_source(temp), clean = temp / "Clean";
  Boxes boxes;
  App window;
  window.show();
  type(source_field(window), q(source));
  type(destination_field(window), q(clean));
  click(window, "Start");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  expect_state(window, State::running);
  type(source_field(window), "typed while it runs");
  EXPECT_EQ(source_field(window)->text(), "typed while it runs");

  const QString stop_line = "Stop requested. Finishing the current file...";
  click(window, "Stop after current file");
  expect_state(window, State::stopping);
  EXPECT_EQ(log_lines(window).count(stop_line), 1);

  // The close box during the job: the window stays, and says why; the stop is not logged twice.
  QCloseEvent close_box;
  QApplication::sendEvent(&window, &close_box);
  const Box& stopping = boxes.next();
  EXPECT_EQ(stopping.title, "Stopping");
  EXPECT_EQ(stopping.text,
            "Please wait for the current file to finish, then close the window again.");
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(log_lines(window).count(stop_line), 1);

  ASSERT_TRUE(done(window));
  EXPECT_EQ(current(window), "Stopped by user");
  expect_state(window, State::idle);
  EXPECT_TRUE(window.isVisible());

  // What was done is in the reports: the run's summary was written.
  bool summary = false;
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().filename().string().ends_with("_dry_run"))
      summary =
          read_file(entry.path() / "summary.txt").find("Stopped by user") != std::string::npos;
  EXPECT_TRUE(summary);

  // The next job in the same window starts unstopped and runs to its end.
  type(source_field(window), q(small_source(temp)));
  click(window, "Start");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  ASSERT_TRUE(done(window));
  EXPECT_EQ(current(window), "Finished");

  // After "done", the close box ends the program.
  QCloseEvent again;
  QApplication::sendEvent(&window, &again);
  EXPECT_TRUE(program_ends());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(boxes.seen.size(), 1u);
}

}  // namespace
}  // namespace sortwell
