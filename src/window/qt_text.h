// Text between the core, which speaks UTF-8 in std::string, and Qt's QString; for the window's
// files. Text that people read only: a path goes to and from Qt where it is needed, in the way
// that place needs (folder_checks.cpp, open_in_system.cpp).
#pragma once

#include <QString>

#include <string>

namespace sortwell {

inline QString qs(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace sortwell
