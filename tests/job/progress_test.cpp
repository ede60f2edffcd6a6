// The progress meter and the lines a front end shows for progress.
#include <gtest/gtest.h>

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
  EXPECT_EQ(current_file_line(exact), "Working on: " + exact);
  std::string longer = std::string(10, 'b') + std::string(106, 'a') + "\xC3\xA9";  // 117 chars
  EXPECT_EQ(current_file_line(longer), "Working on: ..." + std::string(106, 'a') + "\xC3\xA9");
}

}  // namespace
}  // namespace sortwell
