// Job events and the queue between a job's worker thread and its front end (the window or the
// command line). The job only puts; the front end only takes. The stop flag is a plain
// std::atomic<bool> that the front end sets and the job reads between files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace sortwell {

using StopFlag = std::atomic<bool>;

// What "progress" carries. While counting, a copy run sends only `text`; the Clean-folder
// tools send `text`, `current`, `eta_text` and `percent`; the copy run's walk sends the rest.
struct ProgressRecord {
  std::optional<std::string> text;
  std::uint64_t checked = 0;
  std::uint64_t unique = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t skipped = 0;
  std::uint64_t problems = 0;
  std::string current;
  int percent = 0;
  std::string eta_text;
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t done_bytes = 0;
};

struct JobEvent {
  enum class Kind { message, report_folder, progress, done };
  Kind kind;
  std::string text;         // message, report_folder, done
  ProgressRecord progress;  // progress
};

class EventQueue {
 public:
  void put(JobEvent event);
  // Non-blocking take for the window's poll.
  std::optional<JobEvent> try_take();
  // Blocking take for the command line.
  JobEvent take();
  // Waits at most `timeout` for an event.
  std::optional<JobEvent> take_for(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<JobEvent> events_;
};

// The line a front end shows for a progress record: its text, or the five counters.
std::string progress_line(const ProgressRecord& record);
// "Working on: ..." cut to its last 107 characters behind "..." when longer than 110; empty
// when nothing is in hand.
std::string current_file_line(const std::string& current);

}  // namespace sortwell
