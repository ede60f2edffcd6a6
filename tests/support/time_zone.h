// The process's time zone set for one test and put back after it (TZ and tzset), for readers
// that turn UTC times into local ones and for exiftool run from the test.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace sortwell::testing {

class ZoneSet {
 public:
  explicit ZoneSet(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneSet() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  ZoneSet(const ZoneSet&) = delete;
  ZoneSet& operator=(const ZoneSet&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace sortwell::testing
