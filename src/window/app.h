// The program's one window: the source and Clean folder fields with their choosers, the two
// options of a copy run, the buttons that start the four jobs (copy run, health check, similar
// photos, backup), three status lines and a log. A job button checks the folders with the same
// functions as the command line, asks before a real copy, a health check or a backup, and starts
// the job on a worker thread of its own; from then until the job's "done" event the window shows
// the job's events and keeps its job controls disabled, so only one job runs at a time.
//
// Threads: everything here runs on the window's (the application's main) thread. The job's
// thread touches no widget: it only puts events on `events` and reads `stop_event`, which both
// outlive it (the window joins a finished job's thread before it starts the next one and when it
// is destroyed; it is closed only when no job runs). Clicks that open dialogs do their work 10 ms
// later on the window's timer (`later`), never inside the click's own event handling.
//
// Its files: app.cpp its lifetime, the log and closing; layout.cpp the controls and where they
// stand; help_boxes.cpp the help buttons and the About box; folder_checks.cpp the folder choosers
// and what each job checks and asks before it starts; jobs.cpp starting a job and showing its
// events; open_in_system.cpp handing the reports to the system's programs.
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/version.h"
#include "job/events.h"
#include "window/keep_awake.h"

class QAbstractButton;
class QCheckBox;
class QCloseEvent;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPixmap;
class QPlainTextEdit;
class QPushButton;

namespace sortwell {

class IndexChecks;

inline constexpr const char* APP_NAME = PROGRAM_NAME;
inline constexpr const char* APP_VERSION = PROGRAM_VERSION;

// The jobs a button starts.
enum class JobName { copy, health, similar, backup };

// Asks the user for a folder: the chooser's title (empty for none) in, the chosen folder's path
// out, absent when the user cancelled. The window's own is the system's folder chooser; tests
// answer in its place.
using FolderChooser = std::function<std::optional<QString>(QWidget* parent, const QString& title)>;
FolderChooser system_folder_chooser();

class App : public QMainWindow {
  Q_OBJECT

 public:
  // `arguments`: the command line after the program's name. The first one fills the source field
  // when it names an existing folder; the rest are ignored.
  explicit App(const std::vector<std::string>& arguments = {},
               FolderChooser choose_folder = system_folder_chooser());
  ~App() override;

  // A help button for entry `name` in `parent`: its face is INFO_ICON, and a click shows the
  // entry through `later`.
  QPushButton* info_button(QWidget* parent, std::string_view name);
  // Shows help entry `name` in a modal information box.
  void show_info(std::string_view name);
  // The "About" box: the name, the version with the commit it was built from, and the toolkit's.
  void show_about();
  // Runs `work` 10 ms from now on the window's timer and returns at once.
  void later(std::function<void()> work);
  // Lets the user choose a folder for `field`; a cancelled chooser leaves it as it was.
  void browse(QLineEdit* field);
  // Appends `text` to the log as one line and scrolls to it.
  void write_log(const QString& text);
  // Disables the job controls while a job runs and enables them when none does.
  void set_controls(bool running);
  // Checks, asks and starts `job`; a refusal is shown in the "Cannot start" box.
  void launch(JobName job);
  // Asks the running job to stop after the file in hand.
  void request_stop();
  // Shows the latest job's report folder in the file manager.
  void open_reports();
  // Opens the latest copy run's report page in the default browser.
  void open_report();
  // Handles every job event waiting, then schedules the next poll 100 ms later.
  void poll();
  // The close box: while a job runs it only asks the job to stop; otherwise it closes the window
  // for good, which ends the program. (Hides QWidget::close on purpose: every way of closing
  // goes through here.)
  void close();

  // The queue every job puts its events on. Whatever is put here is shown by the next poll, as
  // a job's own events are.
  EventQueue& events() { return events_; }
  bool running() const { return running_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  static constexpr int POLL_MS = 100;
  static constexpr const char* TAGLINE =
      "One checked copy of every photo and video, filed by date.";

  // The layout, one group of controls at a time, top to bottom (layout.cpp), in the order the
  // user tabs through them.
  void lay_out();
  QPixmap set_icons();
  QHBoxLayout* banner(const QPixmap& picture);
  void folder_rows(QGridLayout* grid);
  void option_rows(QGridLayout* grid);
  void start_row(QGridLayout* grid);
  void tool_rows(QGridLayout* grid);
  void status_rows(QGridLayout* grid);
  void log_row(QGridLayout* grid);
  QHBoxLayout* labelled(QHBoxLayout* line, QWidget* widget, std::string_view help);
  void folder_row(QGridLayout* grid, int at, QLineEdit*& field, QPushButton*& button,
                  QLabel* label);
  QPushButton* job_button(QHBoxLayout* line, const char* text, std::string_view help, JobName job);

  // The job, with its arguments bound, for `job`; absent when the user said no or cancelled the
  // chooser. A refusal is thrown, in the user's words.
  std::optional<std::function<void()>> prepared(JobName job);
  void start_job(std::function<void()> job);
  void show_cannot_start(const std::string& message);

  FolderChooser choose_folder_;
  EventQueue events_;
  StopFlag stop_event_{false};
  // The session's, shared by its checks before a copy run and the run. Held through a pointer:
  // its header brings in the platform's, which moc cannot read.
  std::unique_ptr<IndexChecks> index_checks_;
  bool running_ = false;
  std::optional<std::filesystem::path> report_folder_;
  std::optional<std::filesystem::path> report_page_;  // the latest job's report.html, once done
  KeepAwake awake_;
  QTimer poll_job_;
  bool closing_ = false;  // `close` has decided: the next close event is let through
  std::thread job_thread_;

  QLineEdit* source_field_ = nullptr;
  QLineEdit* destination_field_ = nullptr;
  QPushButton* source_button_ = nullptr;
  QPushButton* destination_button_ = nullptr;
  QCheckBox* dry_check_ = nullptr;
  QCheckBox* reread_check_ = nullptr;
  QCheckBox* archives_check_ = nullptr;
  QPushButton* start_button_ = nullptr;
  QPushButton* stop_button_ = nullptr;
  QPushButton* reports_button_ = nullptr;
  QPushButton* report_button_ = nullptr;
  QPushButton* health_button_ = nullptr;
  QPushButton* similar_button_ = nullptr;
  QPushButton* backup_button_ = nullptr;
  QLabel* progress_line_ = nullptr;
  QLabel* eta_line_ = nullptr;
  QLabel* current_line_ = nullptr;
  QPlainTextEdit* log_ = nullptr;
};

}  // namespace sortwell
