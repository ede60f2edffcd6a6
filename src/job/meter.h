// Progress of one job in bytes: a percentage and a rough time left. Owned by the job's frame
// on its worker thread; the window only sees the texts the job sends.
#pragma once

#include <cstdint>
#include <string>

namespace sortwell {

class Meter {
 public:
  // `start` is a monotonic clock reading in seconds; it defaults to now.
  explicit Meter(std::uint64_t total = 0);
  Meter(std::uint64_t total, double start);

  void add(std::uint64_t amount) { done += amount; }
  int percent() const;
  // "25% of 10.0 GB done - about 5 min left"; empty when the total is 0. `now` defaults to the
  // monotonic clock.
  std::string text() const;
  std::string text(double now) const;

  std::uint64_t total;
  std::uint64_t done = 0;
  double start;
};

}  // namespace sortwell
