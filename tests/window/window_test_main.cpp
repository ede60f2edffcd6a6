// The window's test programs: one QApplication for all their tests, on the offscreen platform
// unless the environment names another. Started with the picture helper's flag first, the
// program is a job's picture helper, as sortwell-window is.
#include <gtest/gtest.h>

#include <QApplication>

#include <string_view>

#include "tools/picture_helper.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == sortwell::PICTURE_HELPER_FLAG)
    return sortwell::picture_helper_main();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
