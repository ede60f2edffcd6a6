// What a Clean-folder tool sent, gathered after it ran on the test's thread: the log lines, the
// report folder, the progress records and the closing outcome, with its reports read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "job/events.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell::testing {

struct ToolRun {
  Outcome outcome;
  std::string done;
  std::vector<std::string> messages;
  std::filesystem::path report_folder;
  std::vector<ProgressRecord> progress;

  Rows rows(const std::string& report) const { return read_csv(report_folder / report); }
  // Its lines as read, whatever the system ends them with (CRLF on Windows).
  std::string summary() const {
    std::string text = read_file(report_folder / "summary.txt");
    std::erase(text, '\r');
    return text;
  }
  bool said(const std::string& line) const {
    return std::find(messages.begin(), messages.end(), line) != messages.end();
  }
};

// Takes every event the finished job left, checking that "done" came once and last.
inline ToolRun gather(EventQueue& events) {
  ToolRun run;
  while (auto event = events.try_take()) {
    EXPECT_TRUE(run.done.empty()) << "an event after done";
    switch (event->kind) {
      case JobEvent::Kind::message:
        run.messages.push_back(event->text);
        break;
      case JobEvent::Kind::report_folder:
        run.report_folder = event->folder;
        break;
      case JobEvent::Kind::progress:
        run.progress.push_back(event->progress);
        break;
      case JobEvent::Kind::done:
        run.done = event->text;
        run.outcome = event->outcome;
        break;
    }
  }
  EXPECT_FALSE(run.done.empty()) << "no done event";
  return run;
}

// Runs `job` (given the queue) on a thread of its own and gathers its events as they come;
// `watch` sees each one first, on the test's thread, while the job goes on.
template <typename Job, typename Watch>
ToolRun run_watched(Job job, Watch watch) {
  EventQueue events, seen;
  std::thread worker([&] { job(events); });
  for (;;) {
    JobEvent event = events.take();
    watch(event);
    bool last = event.kind == JobEvent::Kind::done;
    seen.put(std::move(event));
    if (last) break;
  }
  worker.join();
  return gather(seen);
}

// Rows sorted, for comparing findings whose order follows the index or the file system.
inline Rows sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace sortwell::testing
