/*
 * Implements the bounded event queue between a job and its front end, along with the texts and
 * outcome built from a job's end. `put` waits on `room_` while the queue is full and no superseded
 * progress record can be dropped. Takers wait on `ready_`, and `close` marks the queue closed,
 * empties it and wakes waiting putters. `guarded` turns a job's work into an Outcome by how it
 * ends.
 */
#include "job/events.h"

#include <algorithm>
#include <iterator>

#include "base/errors.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/interrupt.h"

namespace sortwell {

void EventQueue::put(JobEvent event) {
  const bool progress = event.kind == JobEvent::Kind::progress;
  {
    std::unique_lock lock(mutex_);
    // Loops because a woken putter may find the queue full again; each pass tries to drop a stale
    // progress record before waiting.
    while (!closed_ && events_.size() >= MAX_QUEUED_EVENTS && !drop_superseded(progress))
      room_.wait(lock);
    if (closed_) return;
    events_.push_back(std::move(event));
    most_queued_ = std::max(most_queued_, events_.size());
  }
  ready_.notify_one();
}

bool EventQueue::drop_superseded(bool putting_progress) {
  auto is_progress = [](const JobEvent& event) { return event.kind == JobEvent::Kind::progress; };
  auto oldest = std::find_if(events_.begin(), events_.end(), is_progress);
  if (oldest == events_.end()) return false;
  // A non-progress event may drop the oldest progress record only if a later one stays queued, so
  // the latest progress state is never lost. A progress event being put supersedes any queued one.
  if (!putting_progress &&
      std::find_if(std::next(oldest), events_.end(), is_progress) == events_.end())
    return false;
  events_.erase(oldest);
  return true;
}

JobEvent EventQueue::take_front(std::unique_lock<std::mutex>& lock) {
  const bool was_full = events_.size() >= MAX_QUEUED_EVENTS;
  JobEvent event = std::move(events_.front());
  events_.pop_front();
  lock.unlock();
  // Notified after unlocking, and only when the queue was full, since only then can a putter be
  // waiting for room.
  if (was_full) room_.notify_all();
  return event;
}

std::optional<JobEvent> EventQueue::try_take() {
  std::unique_lock lock(mutex_);
  if (events_.empty()) return std::nullopt;
  return take_front(lock);
}

JobEvent EventQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !events_.empty(); });
  return take_front(lock);
}

std::optional<JobEvent> EventQueue::take_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
  return take_front(lock);
}

void EventQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Pending events are discarded; `closed_` then makes every later put return without queuing.
    events_.clear();
  }
  room_.notify_all();
}

std::size_t EventQueue::most_queued() {
  std::lock_guard lock(mutex_);
  return most_queued_;
}

std::string result_text(const Outcome& outcome) {
  switch (outcome.result) {
    case RunResult::finished:
      return "Finished";
    case RunResult::stopped_by_user:
      return "Stopped by user";
    case RunResult::stopped_early:
    case RunResult::could_not_start:
      return "Stopped early: " + outcome.reason;
    case RunResult::failed:
      return "RUN FAILED: " + outcome.reason;
  }
  // Reached only for a value outside the enum's named cases.
  return "RUN FAILED: " + outcome.reason;
}

JobEvent done_event(const Outcome& outcome) {
  return JobEvent{JobEvent::Kind::done, result_text(outcome), {}, outcome};
}

JobEvent report_folder_event(const std::filesystem::path& folder) {
  return JobEvent{JobEvent::Kind::report_folder, "", {}, {}, folder};
}

Outcome guarded(const StopFlag& stop, const std::function<void()>& work) {
  try {
    work();
    // A stop that was set but not acted on before the work ended still counts as stopped by the
    // user.
    return Outcome{stop ? RunResult::stopped_by_user : RunResult::finished, "", false};
  } catch (const Interrupted&) {
    return Outcome{RunResult::stopped_by_user, "", false};
  } catch (const CannotStart& error) {
    return Outcome{RunResult::could_not_start, error.what(), false};
  } catch (const RunAborted& error) {
    return Outcome{RunResult::stopped_early, error.what(), false};
  } catch (const std::exception& error) {
    return Outcome{RunResult::failed, describe(error), false};
  }
}

std::string progress_line(const ProgressRecord& record) {
  if (record.text) return *record.text;
  return "Checked: " + thousands(record.checked) + "  |  Unique: " + thousands(record.unique) +
         "  |  Duplicates: " + thousands(record.duplicates) +
         "  |  Skipped: " + thousands(record.skipped) +
         "  |  Problems: " + thousands(record.problems);
}

std::string current_file_line(const std::filesystem::path& current) {
  if (current.empty()) return "";
  // Characters, not bytes: a cut must not split a letter.
  std::string out = shown(current);
  std::size_t characters = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, that is, the characters.
  for (char c : out) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 110) {
    std::size_t keep_from = out.size();
    // Steps back one character at a time from the end; 107 kept characters plus the three dots
    // make 110.
    for (std::size_t kept = 0; kept < 107; ++kept) keep_from = code_point_start(out, keep_from - 1);
    out = "..." + out.substr(keep_from);
  }
  return "Working on: " + out;
}

}  // namespace sortwell
