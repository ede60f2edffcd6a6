// The `sortwell` command line: a thin shell over the jobs. It checks the folders as the window
// does, starts the job on a worker thread, prints the job's log lines to standard output and a
// refreshing progress line to standard error (when that is a terminal), and exits with the
// job's result. Ctrl-C asks the job to stop after the current file.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "base/unicode.h"
#include "job/events.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "source/source_filter.h"

namespace fs = std::filesystem;
using namespace sortwell;

namespace {

constexpr int EXIT_FINISHED = 0;
constexpr int EXIT_STOPPED_EARLY = 1;
constexpr int EXIT_REFUSED = 2;
constexpr int EXIT_NEEDS_ATTENTION = 3;
constexpr int EXIT_STOPPED_BY_USER = 130;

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

// One row per flag: drives both the help text and the parsing.
struct Flag {
  const char* name;
  const char* help;
};
constexpr Flag COPY_FLAGS[] = {
    {"--dry-run", "check everything and write every report, but copy nothing"},
    {"--reread", "read every file again (do not use remembered fingerprints)"},
};

const char* USAGE =
    "Usage: sortwell copy [--dry-run] [--reread] SOURCE CLEAN\n"
    "       sortwell --help | --version\n";

void print_help() {
  std::cout << "Sortwell 1.0: one verified copy of every unique photo and video.\n\n" << USAGE;
  std::cout << "\nsortwell copy puts one verified copy of every unique file of SOURCE into the\n"
               "Clean folder CLEAN, filed by the date inside each file, and writes its reports\n"
               "into CLEAN/Reports. The source is only ever read.\n\nOptions of copy:\n";
  for (const auto& flag : COPY_FLAGS) std::printf("  %-12s %s\n", flag.name, flag.help);
  std::cout << "\nCtrl-C stops after the current file. Exit status: 0 finished, 1 stopped early\n"
               "or failed, 130 stopped by you, 2 could not start.\n";
}

std::atomic<bool> stop_flag{false};
std::atomic<bool> stop_announced{false};

void on_interrupt(int) {
  stop_flag = true;
}

// Made absolute against the working folder, with links resolved (as far as the path exists).
fs::path resolved(const std::string& text) {
  return fs::weakly_canonical(fs::absolute(fs::path(text)));
}

int refuse(const std::string& message) {
  std::cerr << "Cannot start: " << message << "\n";
  return EXIT_REFUSED;
}

int run_copy(const std::vector<std::string>& args) {
  bool dry_run = false, reread = false;
  std::vector<std::string> folders;
  for (const auto& arg : args) {
    if (arg == "--dry-run") {
      dry_run = true;
    } else if (arg == "--reread") {
      reread = true;
    } else if (arg.starts_with("--")) {
      std::cerr << "Unknown option: " << arg << "\n" << USAGE;
      return EXIT_REFUSED;
    } else {
      folders.push_back(arg);
    }
  }
  if (folders.size() > 2) {
    std::cerr << USAGE;
    return EXIT_REFUSED;
  }
  std::string source_text = folders.size() > 0 ? folders[0] : "";
  std::string destination_text = folders.size() > 1 ? folders[1] : "";
  fs::path destination, source;
  try {
    if (!destination_text.empty()) destination = resolved(destination_text);
    if (!source_text.empty()) source = resolved(source_text);
    // The window's checks, in the window's order.
    if (auto refusal = copy_refusal(source, destination)) return refuse(*refusal);
    fs::create_directories(destination);
  } catch (const std::exception& error) {
    return refuse(describe(error));
  }

  struct sigaction action {};
  action.sa_handler = on_interrupt;
  sigaction(SIGINT, &action, nullptr);

  EventQueue events;
  std::thread job([&] {
    run_job(source, destination, dry_run ? RunMode::dry_run : RunMode::copy, events, stop_flag,
            reread ? Reread::yes : Reread::no);
  });
  bool live = ::isatty(STDERR_FILENO);
  bool progress_shown = false;
  auto clear_progress = [&] {
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = false;
  };
  Outcome outcome;
  std::string result;
  for (;;) {
    if (stop_flag && !stop_announced.exchange(true)) {
      clear_progress();
      std::cout << "Stop requested. Finishing the current file..." << std::endl;
    }
    // Wakes at least every 100 ms so that a Ctrl-C is acknowledged at once.
    std::optional<JobEvent> event = events.take_for(std::chrono::milliseconds(100));
    if (!event) continue;
    if (event->kind == JobEvent::Kind::message) {
      clear_progress();
      std::cout << event->text << std::endl;
    } else if (event->kind == JobEvent::Kind::progress && live) {
      std::string line = progress_line(event->progress);
      if (!event->progress.eta_text.empty()) line += "  |  " + event->progress.eta_text;
      std::string working = current_file_line(event->progress.current);
      if (!working.empty()) line += "  |  " + working;
      std::fprintf(stderr, "\r\033[K%s", line.c_str());
      std::fflush(stderr);
      progress_shown = true;
    } else if (event->kind == JobEvent::Kind::done) {
      clear_progress();
      result = event->text;
      outcome = event->outcome;
      break;
    }
  }
  job.join();
  std::cout << result << std::endl;
  return exit_status(outcome);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << USAGE;
    return EXIT_REFUSED;
  }
  if (args[0] == "--help" || args[0] == "-h") {
    print_help();
    return EXIT_FINISHED;
  }
  if (args[0] == "--version") {
    std::cout << "Sortwell 1.0\n";
    return EXIT_FINISHED;
  }
  if (args[0] == "copy") return run_copy(std::vector<std::string>(args.begin() + 1, args.end()));
  std::cerr << "Unknown command: " << args[0] << "\n" << USAGE;
  return EXIT_REFUSED;
}
