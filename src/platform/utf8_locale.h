// For a scope, the calling thread's character type is UTF-8: libraries that turn the names they
// read into the program's locale (libarchive does, for a zip entry flagged UTF-8 and a pax tar
// name) then give the archive's UTF-8 bytes unchanged, instead of failing on every name that is
// not ASCII when the program runs in the "C" locale. Other threads and the program's own locale
// are left as they are. Guards nest; each puts back what it found.
#pragma once

namespace sortwell {

class Utf8Locale {
 public:
  Utf8Locale();
  ~Utf8Locale();
  Utf8Locale(const Utf8Locale&) = delete;
  Utf8Locale& operator=(const Utf8Locale&) = delete;

 private:
  void* previous_ = nullptr;
};

}  // namespace sortwell
