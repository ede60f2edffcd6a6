// For a scope, the calling thread's character type is UTF-8: libraries that turn the names they
// read into the program's locale (libarchive does, for a zip entry flagged UTF-8 and a pax tar
// name) then give the archive's UTF-8 bytes unchanged, instead of failing on every name that is
// not ASCII when the program runs in the "C" locale. Other threads and the program's own locale
// are left as they are. Guards nest; each puts back what it found.
#pragma once

namespace sortwell {

// Whether, inside the guard, libarchive gives the names it reads in no charset of their own (tar
// headers, zip entries not flagged UTF-8) as their stored bytes: on POSIX systems. On Windows it
// turns every name into UTF-16, those from the ANSI code page unless told they are UTF-8.
bool locale_gives_names_as_stored();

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
