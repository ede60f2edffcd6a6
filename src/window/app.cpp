// The window's lifetime: made with its layout and its first poll, joined with its last job's
// thread when it goes; the timer for deferred clicks, the log, which controls a running job
// leaves enabled, and closing.
#include "window/app.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "platform/platform.h"
#include "run/copy_run.h"
#include "tools/check_run.h"
#include "window/qt_text.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr int LATER_MS = 10;

// The title the tools write into their summaries is the window's title too.
constexpr bool title_is_name_and_version() {
  std::string_view title = APP_TITLE, name = APP_NAME, version = APP_VERSION;
  return title.size() == name.size() + 1 + version.size() && title.starts_with(name) &&
         title[name.size()] == ' ' && title.ends_with(version);
}
static_assert(title_is_name_and_version());

}  // namespace

App::App(const std::vector<std::string>& arguments, FolderChooser choose_folder)
    : choose_folder_(std::move(choose_folder)), index_checks_(std::make_unique<IndexChecks>()) {
  setWindowTitle(APP_TITLE);
  resize(860, 700);
  lay_out();

  if (!arguments.empty()) {
    std::error_code error;
    if (followed_status(long_path(fs::path(arguments[0])), error).is_folder)
      source_field_->setText(qs(arguments[0]));
  }

  poll_job_.setSingleShot(true);
  connect(&poll_job_, &QTimer::timeout, this, &App::poll);
  poll_job_.start(POLL_MS);
}

App::~App() {
  // Only a test drops a window while its job runs; the job is asked to stop and ends after the
  // file in hand, before the queue and the flag it uses are gone. Nothing polls the queue now:
  // closed, it lets the job's last events go rather than wait for room.
  if (job_thread_.joinable()) {
    if (running_) stop_event_ = true;
    events_.close();
    job_thread_.join();
  }
}

void App::later(std::function<void()> work) {
  QTimer::singleShot(LATER_MS, this, std::move(work));
}

void App::write_log(const QString& text) {
  // The text and its line break at the end, so that an empty text is an empty line of its own.
  // The user cannot type into the log; only this writes to it.
  QTextCursor end(log_->document());
  end.movePosition(QTextCursor::End);
  end.insertText(text + '\n');
  log_->moveCursor(QTextCursor::End);
  log_->ensureCursorVisible();
}

void App::set_controls(bool running) {
  for (QWidget* control :
       {static_cast<QWidget*>(start_button_), static_cast<QWidget*>(source_button_),
        static_cast<QWidget*>(destination_button_), static_cast<QWidget*>(dry_check_),
        static_cast<QWidget*>(reread_check_), static_cast<QWidget*>(archives_check_),
        static_cast<QWidget*>(health_button_),
        static_cast<QWidget*>(similar_button_), static_cast<QWidget*>(backup_button_)})
    control->setEnabled(!running);
  stop_button_->setEnabled(running);
}

void App::close() {
  if (running_) {
    request_stop();
    QMessageBox::information(this, "Stopping",
                             "Please wait for the current file to finish, then close the window "
                             "again.");
    return;
  }
  awake_.stop();
  poll_job_.stop();
  closing_ = true;
  QMainWindow::close();
}

void App::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The close box (and on macOS the Quit command, which closes every window first) does its
  // work after the click's own handling has returned. Refusing the event here keeps the window
  // open until `close` decides.
  event->ignore();
  later([this] { close(); });
}

}  // namespace sortwell
