// Windows: the guard does nothing. libarchive there turns names through the ANSI code page or
// into UTF-16 (archive_entry_pathname_w), not through the C library's locale; which of the two
// the archive reader is to take on Windows is not settled yet.
#include "platform/utf8_locale.h"

namespace sortwell {

Utf8Locale::Utf8Locale() = default;
Utf8Locale::~Utf8Locale() = default;

}  // namespace sortwell
