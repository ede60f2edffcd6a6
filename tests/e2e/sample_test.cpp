// The README's first command: a sample source made from nothing, dry-run and copied, every kind
// of file where it belongs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shell_quote;
using testing::TempFolder;

// Runs scripts/try.sh with the build folder and a fresh temporary folder, sending all its output
// to one file, then checks the dry-run counts that output reports and that the Clean folder it
// fills holds each kind of file where it belongs.
TEST(Sample, TheFirstCommandFilesEveryKindOfFile) {
  TempFolder temp;
  // Three parent_path steps climb from the built program to the folder given to the script, so
  // moving the program deeper or shallower in the build tree would hand the script the wrong
  // folder.
  fs::path build = fs::path(SORTWELL_BINARY).parent_path().parent_path().parent_path();
  fs::path script = fs::path(SORTWELL_SOURCE_DIR) / "scripts/try.sh";
  std::string command = "bash " + shell_quote(script) + " " + shell_quote(build) + " " +
                        shell_quote(temp / "try") + " > " + shell_quote(temp / "out.txt") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << read_file(temp / "out.txt");
  std::string out = read_file(temp / "out.txt");
  // The trailing space keeps a count such as 160 from matching 16 as a prefix.
  EXPECT_NE(out.find("Unique files that would be copied: 16 "), std::string::npos) << out;
  EXPECT_NE(out.find("Exact duplicates skipped: 3 "), std::string::npos) << out;
  EXPECT_NE(out.find("Possibly damaged (see possibly_damaged.csv; still copied): 1"),
            std::string::npos);
  // The script puts its Clean folder under the "try" folder it was given.
  fs::path clean = temp / "try/Clean";
  for (const char* kept :
       {"Photos/2019/2019-07/IMG_0101.JPG", "Photos/2022/2022-05/IMG_2001.JPG",
        "Photos/2022/2022-05/IMG_2001.MOV", "Photos/2021/2021-06/IMG_20210605_141516.jpg",
        "Photos/Undated/drawing.jpg", "Videos/2018/2018-08/Summer holiday 2018.mp4",
        "Not from my camera/Screenshots/2021/2021-03/Screenshot 2021-03-04 at 10.11.12.png",
        "Not from my camera/Films and TV/The.Long.Holiday.2006.720p.BluRay.x264.mp4",
        "Documents/print list.txt"})
    EXPECT_TRUE(fs::is_regular_file(clean / kept)) << kept << "\n" << out;
}

}  // namespace
}  // namespace sortwell
