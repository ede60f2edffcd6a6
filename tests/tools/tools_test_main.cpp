// The tools' test programs are their own picture helpers, as every front end is: started with
// the helper's flag first, they answer pictures instead of running tests.
#include <gtest/gtest.h>

#include <string_view>

#include "tools/picture_helper.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == sortwell::PICTURE_HELPER_FLAG)
    return sortwell::picture_helper_main();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
