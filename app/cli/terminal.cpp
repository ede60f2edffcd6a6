#include <atomic>
#include <thread>

#include "base/errors.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "commands.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace sortwell::cli {

namespace fs = std::filesystem;

namespace {

std::atomic<bool> stop_flag{false};
std::atomic<int> stops_asked{0};

void on_stop_request() {
  // The first asks to stop after the current file; the next one stops at once.
  if (stops_asked.fetch_add(1) == 0)
    stop_flag = true;
  else
    request_immediate_stop();
}

// Writes to a stream until its reader goes away; after that the text is dropped.
class Output {
 public:
  explicit Output(StandardStream stream) : stream_(stream) {}
  void write(const std::string& text) { write_standard(stream_, text); }

 private:
  StandardStream stream_;
};

// The refreshing progress line on a terminal's standard error, cut to the terminal's width.
class ProgressLine {
 public:
  explicit ProgressLine(Output& out) : out_(out), live_(on_terminal(StandardStream::error)) {}

  void show(const ProgressRecord& record) {
    if (!live_) return;
    if (terminal_resized()) width_ = terminal_width(StandardStream::error);
    std::string line = progress_line(record);
    if (!record.eta_text.empty()) line += "  |  " + record.eta_text;
    std::string working = current_file_line(record.current);
    // The path of the file in hand gives way first, from its middle; then the line itself.
    std::size_t room = width_ > 1 ? width_ - 1 : 0;  // the last column would wrap on some
    if (!working.empty()) {
      std::string joined = line + "  |  ";
      std::size_t used = display_width(joined);
      constexpr std::string_view WORKING = "Working on: ";
      if (used + WORKING.size() + 12 <= room)
        line = joined + std::string(WORKING) +
               fit_middle(shown(record.current), room - used - WORKING.size());
    }
    out_.write("\r\033[K" + fit_middle(line, room));
    shown_ = true;
  }

  void clear() {
    if (shown_) out_.write("\r\033[K");
    shown_ = false;
  }

 private:
  Output& out_;
  bool live_;
  bool shown_ = false;
  std::size_t width_ = 80;
};

}  // namespace

int exit_status(const Outcome& outcome) {
  switch (outcome.result) {
    case RunResult::finished:
      return outcome.needs_attention ? EXIT_NEEDS_ATTENTION : EXIT_FINISHED;
    case RunResult::stopped_by_user:
      return EXIT_STOPPED_BY_USER;
    case RunResult::could_not_start:
      return EXIT_REFUSED;
    case RunResult::stopped_early:
    case RunResult::failed:
      return EXIT_STOPPED_EARLY;
  }
  return EXIT_STOPPED_EARLY;
}

std::string cannot_start_text(const std::exception& error) {
  const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&error);
  if (!fs_error || fs_error->path1().empty()) return explain(error);
  std::string path = shown(fs_error->path1());
  switch (static_cast<std::errc>(fs_error->code().value())) {
    case std::errc::permission_denied:
    case std::errc::operation_not_permitted:
      return "no permission to open " + path + ".";
    case std::errc::no_such_file_or_directory:
      return path + " is not there.";
    case std::errc::read_only_file_system:
      return path + " is on a read-only drive.";
    case std::errc::not_a_directory:
      return "a file stands where a folder of " + path + " should be.";
    default:
      return explain(error);
  }
}

fs::path resolved(const std::string& text) {
  // Windows' long form ("\\?\C:\a") is taken as its plain form: the library's steps misread
  // its "?" as a folder's name. The program makes the long form again where it opens a path.
  return fs::weakly_canonical(fs::absolute(path_of_bytes(without_long_prefix(text))));
}

void say(const std::string& text) {
  Output(StandardStream::output).write(text);
}

int refuse(const std::string& message) {
  Output(StandardStream::error).write("Cannot start: " + message + "\n");
  return EXIT_REFUSED;
}

int run_in_terminal(const Job& job, const Closing& closing) {
  // A job starts unstopped, whatever was asked of a job before it in this process; the signals
  // that ask are handled only from here on.
  stop_flag = false;
  stops_asked = 0;
  clear_immediate_stop();
  catch_stop_requests(on_stop_request);

  Output out(StandardStream::output), err(StandardStream::error);
  ProgressLine progress(err);
  EventQueue events;
  std::thread worker([&] { job(events, stop_flag); });
  bool announced = false;
  Outcome outcome;
  std::string result;
  fs::path report_folder;
  for (;;) {
    if (stop_flag && !announced) {
      announced = true;
      progress.clear();
      out.write(
          "Stop requested. Finishing the current file...\n"
          "Press Ctrl-C again to stop at once.\n");
    }
    // Wakes at least every 100 ms so that a stop is acknowledged at once.
    std::optional<JobEvent> event = events.take_for(std::chrono::milliseconds(100));
    if (!event) continue;
    if (event->kind == JobEvent::Kind::message) {
      progress.clear();
      out.write(event->text + "\n");
    } else if (event->kind == JobEvent::Kind::report_folder) {
      report_folder = event->folder;
    } else if (event->kind == JobEvent::Kind::progress) {
      progress.show(event->progress);
    } else if (event->kind == JobEvent::Kind::done) {
      progress.clear();
      result = event->text;
      outcome = event->outcome;
      break;
    }
  }
  worker.join();
  if (closing)
    if (std::string line = closing(report_folder); !line.empty()) out.write(line + "\n");
  out.write(result + "\n");
  return exit_status(outcome);
}

}  // namespace sortwell::cli
