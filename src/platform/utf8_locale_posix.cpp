// POSIX: uselocale(3) with a "C.UTF-8" locale for LC_CTYPE, made once for the program and never
// freed (it is shared by every thread that takes a guard). Where the system has no such locale
// the guard does nothing, and names that are not ASCII may not come through libarchive.
#include "platform/utf8_locale.h"

#include <locale.h>

namespace sortwell {

namespace {

locale_t utf8_ctype() {
  static const locale_t made = [] {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return utf8 ? utf8 : static_cast<locale_t>(0);
  }();
  return made;
}

}  // namespace

Utf8Locale::Utf8Locale() {
  if (locale_t utf8 = utf8_ctype()) previous_ = uselocale(utf8);
}

Utf8Locale::~Utf8Locale() {
  if (previous_) uselocale(static_cast<locale_t>(previous_));
}

bool locale_gives_names_as_stored() { return true; }

}  // namespace sortwell
