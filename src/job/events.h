// Job events and the queue between a job's worker thread and its front end (the window or the
// command line). The job only puts; the front end only takes. The queue is bounded: when it is
// full, stale progress records make room and nothing else is ever dropped (EventQueue). The stop
// flag is a plain std::atomic<bool> that the front end clears before it starts a job and sets to
// stop it, and that the job reads between files.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace sortwell {

using StopFlag = std::atomic<bool>;

// Whether a progress record goes out even within PROGRESS_INTERVAL of the last one.
enum class Force { no, yes };

// What "progress" carries. While counting, a copy run sends only `text`; the Clean-folder
// tools send `text`, `current`, `eta_text` and `percent`; the copy run's walk sends the rest.
// `current` is the path of the file in hand (empty when none), as the job reaches it; each front
// end words it for people (`current_file_line`).
struct ProgressRecord {
  std::optional<std::string> text;
  std::uint64_t checked = 0;
  std::uint64_t unique = 0;
  std::uint64_t duplicates = 0;
  std::uint64_t skipped = 0;
  std::uint64_t problems = 0;
  std::filesystem::path current;
  int percent = 0;
  std::string eta_text;
  std::uint64_t total_files = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t done_bytes = 0;
};

// How a job ended. The result text people read is made from it (`result_text`), and the command
// line's exit status comes from it.
enum class RunResult {
  finished,         // "Finished"
  stopped_by_user,  // "Stopped by user"
  stopped_early,    // "Stopped early: " and the reason (RunAborted)
  could_not_start,  // shown like stopped_early; found before anything was made or changed
  failed,           // "RUN FAILED: " and the error
};

struct Outcome {
  RunResult result = RunResult::failed;
  std::string reason;  // for stopped_early, could_not_start and failed
  // Finished, but some files need the user (rows that each job names: errors, missing or
  // changed files, files left out of a backup).
  bool needs_attention = false;
};

// "Finished", "Stopped by user", "Stopped early: {reason}" or "RUN FAILED: {reason}".
std::string result_text(const Outcome& outcome);

struct JobEvent {
  enum class Kind { message, report_folder, progress, done };
  Kind kind;
  std::string text;                // message, done (the result text)
  ProgressRecord progress;         // progress
  Outcome outcome;                 // done
  std::filesystem::path folder{};  // report_folder: the path itself, to open what it holds
};

// The queue holds at most MAX_QUEUED_EVENTS events. What `put` does when it is full:
// - a progress record is only the latest state: the oldest queued progress record that a later
//   one supersedes (queued after it, or the one being put) is dropped to make room;
// - messages, the report folder and "done" are never dropped, nor is the last progress record
//   put: with no superseded progress record to drop, `put` waits until the front end takes one;
// - once the front end has closed the queue (it takes no more), `put` drops the event at once,
//   so a job whose front end has gone still runs to its end.
// The events that stay are taken in the order they were put. Safe for any number of threads.
class EventQueue {
 public:
  // Both front ends take every waiting event at least every 100 ms, and a job puts a progress
  // record at most every half second besides a few forced ones, and some tens of lines; the
  // bound is met only when the front end stops taking for a long while (a window held up, a
  // test that takes at the end). 1,024 events with a path each is well under a megabyte, and
  // far more lines than a job puts, so a job never waits on a front end that takes at all.
  static constexpr std::size_t MAX_QUEUED_EVENTS = 1024;

  void put(JobEvent event);
  // Non-blocking take for the window's poll.
  std::optional<JobEvent> try_take();
  // Blocking take for the command line.
  JobEvent take();
  // Waits at most `timeout` for an event.
  std::optional<JobEvent> take_for(std::chrono::milliseconds timeout);
  // The front end takes no more: what is queued is dropped, and so is every event put from now.
  void close();
  // The most events the queue has held at once.
  std::size_t most_queued();

 private:
  bool drop_superseded(bool putting_progress);
  JobEvent take_front(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<JobEvent> events_;
  std::size_t most_queued_ = 0;
  bool closed_ = false;
};

// The job's last event.
JobEvent done_event(const Outcome& outcome);
// The event that tells the front end where the job's reports go, once that folder is made.
JobEvent report_folder_event(const std::filesystem::path& folder);

// Runs `work` as the guarded block every job shares: its normal end is "Finished", or "Stopped
// by user" when `stop` is set by then; RunAborted ends it "Stopped early" (CannotStart: could
// not start); any other error "RUN FAILED" with the error's text.
Outcome guarded(const StopFlag& stop, const std::function<void()>& work);

// The line a front end shows for a progress record: its text, or the five counters.
std::string progress_line(const ProgressRecord& record);
// "Working on: " and the path as people read it (`shown`), cut to its last 107 characters behind
// "..." when longer than 110; empty when nothing is in hand.
std::string current_file_line(const std::filesystem::path& current);

}  // namespace sortwell
