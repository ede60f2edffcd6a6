// Windows: the guard does nothing. libarchive there turns every name into UTF-16, from UTF-8 or
// from a code page (the ANSI one, for names in no charset of their own, unless it is told
// otherwise); the archive reader tells it UTF-8 and takes each name in its UTF-16 form.
#include "platform/utf8_locale.h"

namespace sortwell {

Utf8Locale::Utf8Locale() = default;
Utf8Locale::~Utf8Locale() = default;

bool locale_gives_names_as_stored() { return false; }

}  // namespace sortwell
