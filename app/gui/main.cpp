// `sortwell-window`: the desktop window. The first argument, when it names a folder, fills the
// source field. Started with the picture helper's flag first, it is a job's picture helper and
// opens no window.
#include <QApplication>

#include <string>
#include <string_view>
#include <vector>

#include "base/version.h"
#include "platform/allocator.h"
#include "tools/picture_helper.h"
#include "window/app.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == sortwell::PICTURE_HELPER_FLAG)
    return sortwell::picture_helper_main();
  sortwell::give_back_large_blocks();
  QApplication application(argc, argv);  // takes out the toolkit's own options
  // So that the desktop shows the window with the name and icon of its installed entry.
  QGuiApplication::setDesktopFileName(sortwell::DESKTOP_ID);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  sortwell::App window(arguments);
  window.show();
  return application.exec();
}
