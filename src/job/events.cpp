#include "job/events.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/interrupt.h"

namespace sortwell {

void EventQueue::put(JobEvent event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  ready_.notify_one();
}

std::optional<JobEvent> EventQueue::try_take() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  JobEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

JobEvent EventQueue::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [this] { return !events_.empty(); });
  JobEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

std::optional<JobEvent> EventQueue::take_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (!ready_.wait_for(lock, timeout, [this] { return !events_.empty(); })) return std::nullopt;
  JobEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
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
  return "RUN FAILED: " + outcome.reason;
}

JobEvent done_event(const Outcome& outcome) {
  return JobEvent{JobEvent::Kind::done, result_text(outcome), {}, outcome};
}

Outcome guarded(const StopFlag& stop, const std::function<void()>& work) {
  try {
    work();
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

std::string current_file_line(const std::string& current) {
  if (current.empty()) return "";
  // Characters, not bytes: a cut must not split a letter.
  std::string out = readable_utf8(current);
  std::size_t characters = 0;
  for (char c : out) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 110) {
    std::size_t keep_from = out.size();
    for (std::size_t kept = 0; kept < 107; ++kept) keep_from = code_point_start(out, keep_from - 1);
    out = "..." + out.substr(keep_from);
  }
  return "Working on: " + out;
}

}  // namespace sortwell
