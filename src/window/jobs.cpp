// Starting a job on its own thread and showing its events: the poll takes every waiting event
// on the window's thread and puts it on the status lines and the log; "done" makes the window
// idle again and looks for the report page beside the job's report folder.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <system_error>

#include "base/text.h"
#include "platform/platform.h"
#include "run/report_page.h"
#include "window/app.h"
#include "window/qt_text.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* STOP_REQUESTED = "Stop requested. Finishing the current file...";

}  // namespace

void App::launch(JobName job) {
  std::optional<std::function<void()>> work;
  try {
    work = prepared(job);
  } catch (const std::exception& error) {
    show_cannot_start(explain(error));
    return;
  }
  if (work) start_job(std::move(*work));
}

void App::start_job(std::function<void()> job) {
  // The last job sent its "done" before the window went idle: its thread is ending, if not gone.
  if (job_thread_.joinable()) job_thread_.join();
  running_ = true;
  stop_event_ = false;
  set_controls(true);
  reports_button_->setEnabled(false);
  report_button_->setEnabled(false);
  report_page_.reset();
  progress_line_->setText("Starting...");
  eta_line_->clear();
  write_log("");
  awake_.start();
  try {
    job_thread_ = std::thread(std::move(job));
  } catch (const std::system_error& error) {
    running_ = false;
    awake_.stop();
    set_controls(false);
    progress_line_->setText("Ready");
    show_cannot_start(explain(error));
  }
}

void App::show_cannot_start(const std::string& message) {
  QMessageBox::critical(this, "Cannot start", qs(message));
}

void App::request_stop() {
  if (!stop_event_.exchange(true)) write_log(STOP_REQUESTED);
  stop_button_->setEnabled(false);
}

void App::poll() {
  while (std::optional<JobEvent> event = events_.try_take()) {
    switch (event->kind) {
      case JobEvent::Kind::message:
        write_log(qs(event->text));
        break;
      case JobEvent::Kind::report_folder:
        report_folder_ = event->folder;
        reports_button_->setEnabled(true);
        break;
      case JobEvent::Kind::progress:
        progress_line_->setText(qs(progress_line(event->progress)));
        eta_line_->setText(qs(event->progress.eta_text));
        current_line_->setText(qs(current_file_line(event->progress.current)));
        break;
      case JobEvent::Kind::done:
        running_ = false;
        awake_.stop();
        set_controls(false);
        current_line_->setText(qs(event->text));
        // Only a copy run leaves a page, and only once it has written it.
        if (report_folder_) {
          fs::path page = *report_folder_ / REPORT_PAGE;
          std::error_code error;
          if (fs::is_regular_file(long_path(page), error)) {
            report_page_ = page;
            report_button_->setEnabled(true);
          }
        }
        break;
    }
  }
  poll_job_.start(POLL_MS);
}

}  // namespace sortwell
