// The process's time zone set for one test and put back after it (TZ), for readers
// that turn UTC times into local ones and for exiftool run from the test.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <map>
#include <optional>
#include <string>

namespace sortwell::testing {

// Makes `zone` (a zone database name, or nullptr for none) the process's time zone. The Windows
// C library knows no zone database: there TZ takes a name, the offset west of UTC and the name
// of a summer time kept by the C library's own (American) rules, which place the summer and
// winter days these tests use as the zones themselves do.
inline void set_time_zone(const char* zone) {
#if defined(_WIN32)
  static const std::map<std::string, const char*> WINDOWS_FORMS = {
      {"UTC", "UTC0"},
      {"Asia/Kolkata", "IST-5:30"},
      {"Asia/Tokyo", "JST-9"},
      {"Europe/Berlin", "CET-1CEST"},
      {"America/Los_Angeles", "PST8PDT"},
      {"America/St_Johns", "NST3:30NDT"},
  };
  std::string value;
  if (zone) {
    auto form = WINDOWS_FORMS.find(zone);
    value = form != WINDOWS_FORMS.end() ? form->second : zone;
  }
  ::_putenv_s("TZ", value.c_str());  // an empty value removes it
  ::_tzset();
#else
  if (zone)
    ::setenv("TZ", zone, 1);
  else
    ::unsetenv("TZ");
  ::tzset();
#endif
}

class ZoneSet {
 public:
  explicit ZoneSet(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    set_time_zone(zone);
  }
  ~ZoneSet() { set_time_zone(saved_ ? saved_->c_str() : nullptr); }
  ZoneSet(const ZoneSet&) = delete;
  ZoneSet& operator=(const ZoneSet&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace sortwell::testing
