// Handing the latest job's report folder and report page to the system's own programs, as a
// double-click would; a box says so when none took it. The window keeps both as paths and names
// them to the user as they are shown everywhere (`shown`).
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

#include "base/text.h"
#include "platform/desktop.h"
#include "window/app.h"
#include "window/qt_text.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Hands a folder or a page to the system; the system's error, or `none` when no program took it.
std::optional<std::string> open_in_system(const fs::path& path, const std::string& none) {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  (void)none;
  return open_in_desktop(path);
#else
  // Qt decodes a file name from its bytes its own way.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(path.c_str())))) return none;
  return std::nullopt;
#endif
}

}  // namespace

void App::open_reports() {
  if (!report_folder_) return;
  if (std::optional<std::string> error =
          open_in_system(*report_folder_,
                         "No program was found to show the folder " + shown(*report_folder_) + "."))
    QMessageBox::critical(this, "Cannot open folder", qs(*error));
}

void App::open_report() {
  if (!report_page_) return;
  if (std::optional<std::string> error = open_in_system(
          *report_page_, "No program was found to open the report " + shown(*report_page_) + "."))
    QMessageBox::critical(this, "Cannot open report", qs(*error));
}

}  // namespace sortwell
