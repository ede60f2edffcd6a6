// The window driven as a user drives it, on real folders: what it shows at the start, every
// refusal in its "Cannot start" box, the question before a real copy, the help boxes, the folder
// choosers, the command line, and how each kind of job event is shown.
#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>

#include "base/text.h"
#include "support/temp_folder.h"
#include "tools/backup.h"
#include "window/help_texts.h"
#include "window_driver.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Each refusal case compares the box text with one of these strings exactly, so any change of
// wording in the window has to be made here as well.
const QString DESTINATION_FIRST = "Choose the destination (Clean) folder first.";
const QString BOTH_FIRST = "Choose both folders first.";
const QString NO_SOURCE = "Source folder does not exist.";
const QString SOURCE_IS_FILE = "The source is a file, not a folder.";
const QString SEPARATE = "Use separate folders. Neither folder may be inside the other.";
// The three tools use this text both for an existing folder that holds no run and for a
// Destination that does not exist at all (see "tool, missing folder").
const QString NOT_FILLED =
    "This folder has not been filled by Sortwell yet. Put the Clean folder itself in the "
    "Destination box.";

// The controls that a job disables; the two "Browse" buttons among them.
QList<QWidget*> job_controls(QWidget& window) {
  // Controls are picked by their visible text or by being a tick box, so renaming a button in the
  // window drops it from this list.
  QList<QWidget*> controls;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    if (QStringList{"Start", "Browse", "Health check", "Find similar photos",
                    "Back up Clean folder..."}
            .contains(b->text()) ||
        qobject_cast<QCheckBox*>(b))
      controls.push_back(b);
  // Six named buttons (Start, two Browse, Health check, Find similar photos, Back up) plus the
  // three tick boxes make nine. A changed label or an added tick box breaks this count before
  // anything else does.
  EXPECT_EQ(controls.size(), 9);
  return controls;
}

// The fresh window before any job: its fixed title and size, the counters at "Ready", and the dry
// run as the only ticked option.
TEST(Window, OpensReadyWithTheDryRunTicked) {
  App window;
  window.show();
  EXPECT_EQ(window.windowTitle(), "Sortwell 1.0");
  EXPECT_EQ(window.size(), QSize(860, 700));
  EXPECT_EQ(progress(window), "Ready");
  EXPECT_EQ(eta(window), "");
  EXPECT_EQ(current(window), "");
  // qobject_cast yields null if the button found by that text is not a tick box, so these lookups
  // also pin which controls are tick boxes.
  auto* dry = qobject_cast<QCheckBox*>(
      button(window, "Dry run: check everything and write reports, but copy nothing"));
  auto* reread = qobject_cast<QCheckBox*>(button(
      window, "Re-read every file (ignore fingerprints remembered from earlier runs - slower)"));
  auto* archives = qobject_cast<QCheckBox*>(
      button(window, "Read every .zip and .tar archive as a folder (Takeout exports always are)"));
  EXPECT_TRUE(dry->isChecked());
  EXPECT_FALSE(reread->isChecked());
  EXPECT_FALSE(archives->isChecked());
  // Only the job controls start enabled. Stop, and both open buttons, wait for a running job or a
  // known reports folder.
  for (QWidget* control : job_controls(window)) EXPECT_TRUE(control->isEnabled());
  EXPECT_FALSE(button(window, "Stop after current file")->isEnabled());
  EXPECT_FALSE(button(window, "Open reports folder")->isEnabled());
  EXPECT_FALSE(button(window, "Open report")->isEnabled());
  EXPECT_EQ(source_field(window)->text(), "");
  EXPECT_EQ(destination_field(window)->text(), "");

  // Our own icons, both sizes, and the smaller one in the banner beside the name.
  QList<QSize> sizes = window.windowIcon().availableSizes();
  // The window icon must offer both the 64 and the 256 pixel sizes.
  EXPECT_TRUE(sizes.contains(QSize(64, 64)) && sizes.contains(QSize(256, 256)));
  bool banner_picture = false;
  for (QLabel* label : window.findChildren<QLabel*>()) {
    // Every label that carries a picture overwrites the flag, so the last one found decides
    // whether the test passes.
    if (!label->pixmap().isNull()) banner_picture = label->pixmap().size() == QSize(64, 64);
    if (label->text() == "Sortwell") {
      EXPECT_EQ(label->font().pointSize(), 20);
      EXPECT_TRUE(label->font().bold());
    }
  }
  EXPECT_TRUE(banner_picture);
}

// One attempt to start that must be refused: the fields as typed, the button, and the text.
struct Refusal {
  // Shown by SCOPED_TRACE, so a failure names its case.
  const char* name;
  QString source;
  QString destination;
  QString button;
  // Empty for the case where the Clean folder cannot be made. That text holds a path, so it is
  // checked by its prefix and the path instead.
  QString text;
};

// Each attempt is refused with one "Cannot start" box, and leaves the disk, the log, the counters
// and the controls exactly as they were.
TEST(Window, RefusesInTheCannotStartBoxAndChangesNothing) {
  TempFolder temp;
  // A folder name outside ASCII, so the paths typed into the fields are not plain ASCII.
  fs::path photos = temp / "Fotos \xC3\xA9t\xC3\xA9";
  write_file(photos / "a.jpg", "a");
  write_file(temp / "notes.txt", "n");
  fs::create_directories(temp / "Empty");
  // The parent is a regular file, so creating this Clean folder fails. That is the only case that
  // gets this far before being refused.
  fs::path blocked = temp / "notes.txt" / "Clean";  // a file stands where a folder would go
  fs::create_directories(temp / "Clean2" / "Inside");
  // The link leads into Clean2, so the source is inside the Clean folder only once the link is
  // followed. The window has to resolve links to refuse it.
  fs::create_directory_symlink(temp / "Clean2" / "Inside", temp / "Shortcut");

  // The order of checks shows in these rows: with no destination the answer is always
  // DESTINATION_FIRST, even with a source. A destination alone gets BOTH_FIRST. The tools never
  // need a source.
  const std::vector<Refusal> cases = {
      {"both empty", "", "", "Start", DESTINATION_FIRST},
      {"only a source", q(photos), "", "Start", DESTINATION_FIRST},
      {"tool, no destination", q(photos), "", "Health check", DESTINATION_FIRST},
      {"no source", "", q(temp / "Clean"), "Start", BOTH_FIRST},
      {"missing source", q(temp / "gone"), q(temp / "Clean"), "Start", NO_SOURCE},
      {"source is a file", q(temp / "notes.txt"), q(temp / "Clean"), "Start", SOURCE_IS_FILE},
      {"same folder", q(photos), q(photos), "Start", SEPARATE},
      {"Clean inside source", q(photos), q(photos / "Clean"), "Start", SEPARATE},
      {"source inside Clean", q(photos), q(temp.path()), "Start", SEPARATE},
      {"source inside Clean through a link", q(temp / "Shortcut"), q(temp / "Clean2"), "Start",
       SEPARATE},
      {"Clean cannot be made", q(photos), q(blocked), "Start", ""},
      {"health, not filled", "", q(temp / "Empty"), "Health check", NOT_FILLED},
      {"similar, not filled", "", q(temp / "Empty"), "Find similar photos", NOT_FILLED},
      {"backup, not filled", "", q(temp / "Empty"), "Back up Clean folder...", NOT_FILLED},
      {"tool, missing folder", "", q(temp / "gone"), "Health check", NOT_FILLED},
  };
  // A new Boxes and a new window for each case, so no box or field carries over from the case
  // before.
  for (const Refusal& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    // The whole temp folder is snapshotted, so a refusal that still made a Clean folder would show
    // up as a difference.
    auto before = snapshot(temp.path());
    Boxes boxes;
    App window;
    window.show();
    type(source_field(window), refusal.source);
    type(destination_field(window), refusal.destination);
    click(window, refusal.button);
    const Box& box = boxes.next();
    EXPECT_EQ(box.title, "Cannot start");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    if (refusal.text.isEmpty()) {
      EXPECT_TRUE(box.text.startsWith("Cannot create") && box.text.contains(q(blocked)))
          << box.text.toStdString();
    } else {
      EXPECT_EQ(box.text, refusal.text);
    }
    // Pending events run first, so a second box or a late job start after the refusal would be
    // caught by the checks that follow.
    settle();
    EXPECT_EQ(boxes.seen.size(), 1u);
    EXPECT_FALSE(window.running());
    EXPECT_EQ(progress(window), "Ready");
    EXPECT_TRUE(log_lines(window).isEmpty());
    for (QWidget* control : job_controls(window)) EXPECT_TRUE(control->isEnabled());
    EXPECT_EQ(snapshot(temp.path()), before);
  }
}

// A real copy is asked about first, and "No" leaves no folder, no log line and no change in the
// counters.
TEST(Window, RealCopyAsksFirstAndNoLeavesEverythingAsItWas) {
  TempFolder temp;
  write_file(temp / "Source" / "a.txt", "a");
  Boxes boxes;
  App window;
  window.show();
  type(source_field(window), q(temp / "Source"));
  type(destination_field(window), q(temp / "Clean"));
  // The dry-run box starts ticked, so this click unticks it and makes the job a real copy.
  click(window, "Dry run: check everything and write reports, but copy nothing");
  // The answer is queued before the click, because the question appears during the click.
  boxes.answer(QMessageBox::No);
  click(window, "Start");
  const Box& box = boxes.next();
  EXPECT_EQ(box.title, "Start copying?");
  EXPECT_EQ(box.text,
            "Unique files will be copied and verified.\nOriginals will remain untouched.\n\n"
            "Start the copy?");
  EXPECT_TRUE(box.question);
  settle();
  EXPECT_FALSE(window.running());
  // A refused copy does not even create the Clean folder. A dry run does create it, as the next
  // test shows.
  EXPECT_FALSE(fs::exists(temp / "Clean"));
  EXPECT_EQ(progress(window), "Ready");
  EXPECT_TRUE(log_lines(window).isEmpty());
}

// The default dry run starts at once, and it creates the destination even when a parent folder is
// missing.
TEST(Window, DryRunStartsWithoutAQuestion) {
  TempFolder temp;
  write_file(temp / "Source" / "a.txt", "a");
  Boxes boxes;
  App window;
  window.show();
  type(source_field(window), q(temp / "Source"));
  type(destination_field(window), q(temp / "New" / "Clean"));
  click(window, "Start");
  ASSERT_TRUE(wait_until([&] { return window.running(); }, 5000));
  // Made for a dry run too, with its missing parent.
  EXPECT_TRUE(fs::is_directory(temp / "New" / "Clean"));
  // This wait uses the helper's default timeout.
  ASSERT_TRUE(wait_until([&] { return !window.running(); }));
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(current(window), "Finished");
}

// Each help button is found by the object name "help_" plus its entry's name. It must show the
// info icon, and clicking it must show exactly that entry's title and text.
TEST(Window, EveryHelpButtonShowsItsOwnEntry) {
  Boxes boxes;
  App window;
  window.show();
  for (const HelpEntry& entry : help_entries()) {
    SCOPED_TRACE(std::string(entry.name));
    auto* help = window.findChild<QPushButton*>(QString("help_") + entry.name.data());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->text(), INFO_ICON);
    EXPECT_TRUE(help->isVisible());
    QTest::mouseClick(help, Qt::LeftButton);
    const Box& box = boxes.next();
    EXPECT_EQ(box.title.toStdString(), entry.title);
    EXPECT_EQ(box.text.toStdString(), entry.text);
    EXPECT_EQ(box.icon, QMessageBox::Information);
  }
  // One box per loop pass, so nine boxes means help_entries holds nine entries.
  EXPECT_EQ(boxes.seen.size(), 9u);
  // The one with a list: its lines are kept apart by single line breaks.
  EXPECT_TRUE(help_entry("health").text.find(
                  "When to use it:\n\u2022 before you delete originals or get rid of an old "
                  "drive\n\u2022 after moving") != std::string::npos);
  EXPECT_TRUE(help_entry("similar").text.find("the free libvips add-on") != std::string::npos);
}

// The box must begin with version_line() and a blank line, then carry the program's one-line
// description.
TEST(Window, AboutShowsTheVersionWithItsCommit) {
  Boxes boxes;
  App window;
  window.show();
  click(window, "About");
  const Box& box = boxes.next();
  EXPECT_EQ(box.title, "About Sortwell");
  EXPECT_TRUE(box.text.startsWith(QString::fromStdString(version_line()) + "\n\n"))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.contains("One checked copy of every photo and video, filed by date."));
}

// The chooser hands out its answers in order: a path for the first Browse, a cancel for the second
// (nullopt leaves the field unchanged), and a path for the destination Browse.
TEST(Window, BrowseFillsTheFieldAndACancelLeavesIt) {
  Chooser chooser;
  chooser.answers = {QString("/media/old drive"), std::nullopt, QString("/media/Clean")};
  App window({}, chooser.seam());
  window.show();
  QList<QAbstractButton*> browse;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>())
    if (b->text() == "Browse") browse.push_back(b);
  ASSERT_EQ(browse.size(), 2);
  QTest::mouseClick(browse[0], Qt::LeftButton);
  // Each field is read only after the chooser has been asked, which is counted by the titles it
  // received.
  ASSERT_TRUE(wait_until([&] { return chooser.titles.size() == 1; }, 2000));
  EXPECT_EQ(source_field(window)->text(), "/media/old drive");
  QTest::mouseClick(browse[0], Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return chooser.titles.size() == 2; }, 2000));
  EXPECT_EQ(source_field(window)->text(), "/media/old drive");
  QTest::mouseClick(browse[1], Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return chooser.titles.size() == 3; }, 2000));
  EXPECT_EQ(destination_field(window)->text(), "/media/Clean");
  // Both Browse choosers pass an empty title, unlike the backup chooser with its own prompt.
  EXPECT_EQ(chooser.titles, (std::vector<QString>{"", "", ""}));
}

// Only the first argument counts, and only when it is an existing folder. A file, a missing path
// or a folder in second place leaves the source empty.
TEST(Window, FirstArgumentFillsTheSourceOnlyWhenItNamesAFolder) {
  TempFolder temp;
  fs::create_directories(temp / "Old drive");
  write_file(temp / "photo.jpg", "x");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    QString source;
  } cases[] = {
      {"a folder", {(temp / "Old drive").string()}, q(temp / "Old drive")},
      {"a folder, then more", {(temp / "Old drive").string(), "--whatever"}, q(temp / "Old drive")},
      {"a file", {(temp / "photo.jpg").string()}, ""},
      {"nothing there", {(temp / "gone").string()}, ""},
      {"a folder second", {"--whatever", (temp / "Old drive").string()}, ""},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fields are filled while the window is built, so the window is not shown here.
    App window(c.arguments);
    EXPECT_EQ(source_field(window)->text(), c.source);
    EXPECT_EQ(destination_field(window)->text(), "");
  }
}

// A progress record for the poll tests.
ProgressRecord record(std::optional<std::string> text, fs::path current = {},
                      std::string eta = "") {
  ProgressRecord r;
  r.text = std::move(text);
  r.current = std::move(current);
  r.eta_text = std::move(eta);
  return r;
}

// The window reads its event queue by polling, so the tests wait for the effect instead of
// checking right away.
void put(App& window, JobEvent event) {
  window.events().put(std::move(event));
}

// One window takes three progress records in turn. The counters get thousands separators (1234567
// becomes "1,234,567"), and the current path is shortened by characters.
TEST(Window, PollShowsEachProgressRecordAsTheLinesSay) {
  // A path of `n` characters, "é" among them: characters are counted, not bytes.
  auto path_of = [](std::size_t n) {
    // The prefix is 19 bytes but 18 characters, because one character is two bytes. The loop stops
    // when bytes minus one equals n, so the path holds exactly n characters.
    std::string path =
        "/m\xC3\xA9"
        "dia/<b>old</b>/";
    while (path.size() - 1 < n) path += "x";  // "é" is two bytes, one character
    return path;
  };
  // 110 characters fit whole. At 111, the line keeps "..." plus the last 107 characters, which is
  // 110 again.
  const std::string p110 = path_of(110), p111 = path_of(111);
  ProgressRecord counters;
  counters.checked = 1234567;
  counters.unique = 1000;
  counters.duplicates = 12;
  counters.skipped = 3;
  counters.problems = 0;
  counters.current = p110;
  counters.eta_text = "About 3 min left";

  struct Case {
    const char* name;
    ProgressRecord record;
    QString progress, eta, current;
  } cases[] = {
      {"counters, 110 characters whole", counters,
       "Checked: 1,234,567  |  Unique: 1,000  |  Duplicates: 12  |  Skipped: 3  |  Problems: 0",
       "About 3 min left", QString::fromStdString("Working on: " + p110)},
      {"text without eta empties the time left", record("Counting files: 2,000"),
       "Counting files: 2,000", "", ""},
      {"111 characters: the last 107 after ...", record("Checking", p111, "1 min left"), "Checking",
       "1 min left", "Working on: ..." + QString::fromStdString(p111).right(107)},
  };
  App window;
  window.show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put(window, {JobEvent::Kind::progress, "", c.record, {}});
    ASSERT_TRUE(wait_until([&] { return progress(window) == c.progress; }, 2000));
    EXPECT_EQ(eta(window), c.eta);
    EXPECT_EQ(current(window), c.current);
  }
  // After the 111-character case, the line is "Working on: " plus 3 + 107 = 110 characters.
  EXPECT_EQ(current(window).size(), QString("Working on: ").size() + 110);
}

// Five events are queued before any poll runs, and all of them are handled in the order they were
// put.
TEST(Window, PollHandlesEveryWaitingEventInOrder) {
  TempFolder temp;
  Boxes boxes;
  App window;
  window.show();
  put(window, {JobEvent::Kind::message, "First line", {}, {}});
  put(window, report_folder_event(temp / "Reports" / "run"));
  put(window, {JobEvent::Kind::progress, "", record("Half way", "/a/b.jpg", "1 min left"), {}});
  put(window, {JobEvent::Kind::message, "Second line", {}, {}});
  put(window, done_event(Outcome{RunResult::stopped_early, "The drive is full.", false}));
  // The done event comes last and is the only one that leaves the current-file line non-empty, so
  // this waits for the whole batch.
  ASSERT_TRUE(wait_until([&] { return current(window) != ""; }, 2000));
  // Only message events reach the log. Progress, the reports folder and done add no log lines.
  EXPECT_EQ(log_lines(window), (QStringList{"First line", "Second line"}));
  // "done": the result in the current-file line; progress and time left keep their last text.
  EXPECT_EQ(current(window), "Stopped early: The drive is full.");
  EXPECT_EQ(progress(window), "Half way");
  EXPECT_EQ(eta(window), "1 min left");
  EXPECT_TRUE(boxes.seen.empty());

  // The reports folder is known now; this platform has no file manager to show it in.
  QAbstractButton* reports = button(window, "Open reports folder");
  ASSERT_TRUE(reports->isEnabled());
  QTest::mouseClick(reports, Qt::LeftButton);
  const Box& box = boxes.next();
  EXPECT_EQ(box.title, "Cannot open folder");
  EXPECT_TRUE(box.text.contains(q(temp / "Reports" / "run"))) << box.text.toStdString();
  // The folder holds no report page: there is none to open.
  EXPECT_FALSE(button(window, "Open report")->isEnabled());
}

// "Open report" turns on only after done, and only when report.html sits in the reported folder.
// Both boxes name the paths through shown().
TEST(Window, OpenReportOpensTheRunsPageOnceTheRunIsDone) {
  // The page is found beside the folder's own path, whatever its name; the boxes name it as
  // people read it (a byte that is not UTF-8 escaped).
  for (const char* name : {"run", "run \xFF"}) {
    SCOPED_TRACE(shown(name));
    TempFolder temp;
    Boxes boxes;
    App window;
    window.show();
    const fs::path folder = temp / "Reports" / name;
    // The page exists before any event is sent. Only the missing done keeps the button off.
    write_file(folder / "report.html", "<!doctype html>");
    QAbstractButton* report = button(window, "Open report");
    put(window, report_folder_event(folder));
    QAbstractButton* reports = button(window, "Open reports folder");
    ASSERT_TRUE(wait_until([&] { return reports->isEnabled(); }, 2000));
    EXPECT_FALSE(report->isEnabled());  // written at the end: not before "done"
    put(window, done_event(Outcome{RunResult::finished, "", false}));
    ASSERT_TRUE(wait_until([&] { return report->isEnabled(); }, 2000));
    // This platform has no browser to open it in: the box names the page.
    QTest::mouseClick(report, Qt::LeftButton);
    const Box page_box = boxes.next();
    EXPECT_EQ(page_box.title, "Cannot open report");
    EXPECT_EQ(page_box.text, QString::fromStdString("No program was found to open the report " +
                                                    shown(folder / "report.html") + "."));
    QTest::mouseClick(reports, Qt::LeftButton);
    const Box folder_box = boxes.next();
    EXPECT_EQ(folder_box.title, "Cannot open folder");
    EXPECT_EQ(folder_box.text, QString::fromStdString("No program was found to show the folder " +
                                                      shown(folder) + "."));
  }
}

// Closing while idle ends the program, but not within the close event itself: the event is left
// unaccepted and the window stays visible until program_ends() lets the deferred work run.
TEST(Window, ClosingWhenIdleEndsTheProgram) {
  Boxes boxes;
  App window;
  window.show();
  QCloseEvent close_box;
  QApplication::sendEvent(&window, &close_box);
  // The close box's work is deferred: the window is still there when the click returns.
  EXPECT_FALSE(close_box.isAccepted());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(program_ends());
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(boxes.seen.empty());
}

}  // namespace
}  // namespace sortwell
