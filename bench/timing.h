// Small timing helpers shared by the benchmarks: time one piece of work, take the median of
// several rounds (the machines here are noisy, so a median beats a mean).
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace sortwell::bench {

inline double seconds_of(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace sortwell::bench
