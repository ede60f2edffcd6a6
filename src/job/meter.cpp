#include "job/meter.h"

#include "base/clock.h"
#include "base/text.h"

namespace sortwell {

namespace {
// Estimates before this many seconds of work swing too much to show.
constexpr double ESTIMATE_AFTER_SECONDS = 20;
}  // namespace

Meter::Meter(std::uint64_t total) : Meter(total, monotonic_seconds()) {}
Meter::Meter(std::uint64_t total, double start) : total(total), start(start) {}

int Meter::percent() const {
  if (total == 0 || done >= total) return 100;
  // done * 100 can overflow only above 184 PB; divide first in that case.
  if (done > UINT64_MAX / 100) return static_cast<int>(done / (total / 100));
  return static_cast<int>(done * 100 / total);
}

std::string Meter::text() const {
  return text(monotonic_seconds());
}

std::string Meter::text(double now) const {
  if (total == 0) return "";
  std::string line = std::to_string(percent()) + "% of " + size_text(total) + " done";
  double elapsed = now - start;
  if (elapsed >= ESTIMATE_AFTER_SECONDS && done > 0 && done < total) {
    double left = static_cast<double>(total - done) * elapsed / static_cast<double>(done);
    line += " - about " + duration_text(left) + " left";
  }
  return line;
}

}  // namespace sortwell
