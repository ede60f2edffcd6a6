// The progress meter, the lines a front end shows for progress, and the queue that carries
// them to the front end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/path_bytes.h"
#include "job/events.h"
#include "job/meter.h"

namespace sortwell {
namespace {

TEST(Meter, PercentAndTimeLeft) {
  Meter empty(0, 0.0);
  EXPECT_EQ(empty.percent(), 100);
  EXPECT_EQ(empty.text(100.0), "");

  Meter meter(10ull * 1024 * 1024 * 1024, 0.0);
  meter.add(meter.total / 4);
  EXPECT_EQ(meter.percent(), 25);
  EXPECT_EQ(meter.text(19.9), "25% of 10.0 GB done");
  EXPECT_EQ(meter.text(100.0), "25% of 10.0 GB done - about 5 min left");

  meter.add(meter.total);  // more than the total
  EXPECT_EQ(meter.percent(), 100);
  EXPECT_EQ(meter.text(100.0), "100% of 10.0 GB done");
}

TEST(ProgressLines, CountersAndCurrentFileCut) {
  ProgressRecord record;
  record.checked = 1234;
  record.problems = 2;
  EXPECT_EQ(progress_line(record),
            "Checked: 1,234  |  Unique: 0  |  Duplicates: 0  |  Skipped: 0  |  Problems: 2");
  record.text = "Counting files: 3 found (3 bytes)";
  EXPECT_EQ(progress_line(record), "Counting files: 3 found (3 bytes)");

  EXPECT_EQ(current_file_line(""), "");
  std::string exact(110, 'a');
  EXPECT_EQ(current_file_line(path_of_bytes(exact)), "Working on: " + exact);
  std::string longer = std::string(10, 'b') + std::string(106, 'a') + "\xC3\xA9";  // 117 chars
  EXPECT_EQ(current_file_line(path_of_bytes(longer)),
            "Working on: ..." + std::string(106, 'a') + "\xC3\xA9");
#if !defined(_WIN32)
  // The path as people read it: a byte that is not UTF-8 is escaped.
  EXPECT_EQ(current_file_line("/b/\xFF.jpg"), "Working on: /b/\\xFF.jpg");
#endif
}

JobEvent message(int i) {
  return {JobEvent::Kind::message, "line " + std::to_string(i), {}, {}};
}

JobEvent progress(std::uint64_t checked) {
  ProgressRecord record;
  record.checked = checked;
  return {JobEvent::Kind::progress, "", record, {}};
}

// A producer far ahead of its front end: more lines than the queue holds, each after a run of
// progress records. The queue never holds more than its bound; every line comes, in order,
// with "done" last; the progress records that come are in the order they were put, and the
// last one put is among them.
TEST(EventQueue, BoundedWhileAFastJobOutrunsItsFrontEnd) {
  constexpr std::size_t BOUND = EventQueue::MAX_QUEUED_EVENTS;
  constexpr int LINES = 3 * BOUND;
  constexpr int PROGRESS_PER_LINE = 10;
  EventQueue events;
  std::thread job([&] {
    std::uint64_t checked = 0;
    for (int i = 0; i < LINES; ++i) {
      for (int p = 0; p < PROGRESS_PER_LINE; ++p) events.put(progress(++checked));
      events.put(message(i));
    }
    events.put(progress(++checked));
    events.put(done_event(Outcome{RunResult::finished, "", false}));
  });
  // The front end looks only once the queue is full.
  while (events.most_queued() < BOUND) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::vector<std::string> lines;
  std::vector<std::uint64_t> checked;
  bool done = false;
  while (!done) {
    JobEvent event = events.take();
    if (event.kind == JobEvent::Kind::message) lines.push_back(event.text);
    if (event.kind == JobEvent::Kind::progress) checked.push_back(event.progress.checked);
    done = event.kind == JobEvent::Kind::done;
  }
  job.join();

  EXPECT_LE(events.most_queued(), BOUND);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(LINES));
  for (int i = 0; i < LINES; ++i) ASSERT_EQ(lines[i], "line " + std::to_string(i));
  EXPECT_TRUE(std::is_sorted(checked.begin(), checked.end()));
  EXPECT_EQ(std::adjacent_find(checked.begin(), checked.end()), checked.end());
  ASSERT_FALSE(checked.empty());
  EXPECT_EQ(checked.back(), static_cast<std::uint64_t>(LINES * PROGRESS_PER_LINE + 1));
  EXPECT_FALSE(events.try_take());
}

// A job left with a full queue of lines by a front end that has gone (a window dropped while
// its job runs) is not held: once the queue is closed, the waiting put returns, and so do the
// job's later ones.
TEST(EventQueue, ClosedQueueNeverHoldsTheJob) {
  EventQueue events;
  for (std::size_t i = 0; i < EventQueue::MAX_QUEUED_EVENTS; ++i)
    events.put(message(static_cast<int>(i)));
  std::thread job([&] {
    events.put(message(-1));  // waits for room
    events.put(progress(1));
    events.put(done_event(Outcome{RunResult::stopped_by_user, "", false}));
  });
  events.close();
  job.join();
  EXPECT_FALSE(events.try_take());
}

}  // namespace
}  // namespace sortwell
