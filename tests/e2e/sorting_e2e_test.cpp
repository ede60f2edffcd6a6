// The built `sortwell` program sorts a source made here of real media: a Live Photo pair, a
// screenshot by name and one by screen size, a TV episode, a video exported from an editing app
// and a JPEG cut off half way; each lands in its folder and the cut JPEG is reported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/made_media.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Makes a source folder of media with ffmpeg, exiftool and the picture helpers, runs the built
// program's copy command on it, then finds where each file landed and reads the reasons written in
// the reports. The small helpers quote paths for the shell, run commands, read files whole and
// search a folder for a name, and the test uses them in that order: make, copy, find, read.
std::string quoted(const fs::path& path) {
  return testing::shell_quote(path.string());
}

// Only an exit status of 0 counts; a command that fails, cannot start or is killed gives false.
bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

std::string contents(const fs::path& path) {
  // Binary mode keeps the bytes exactly, so the half-way cut below splits the real JPEG data; a
  // file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The one file under `folder` (searched in depth) with this name, or an empty path.
fs::path found(const fs::path& folder, const std::string& name) {
  // The first match in the iterator's order is returned, and that order is unspecified, so a name
  // found twice may give either path.
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename() == name) return entry.path();
  return {};
}

TEST(SortingEndToEnd, SpecialFoldersLivePhotosAndDamage) {
  TempFolder root;
  const fs::path jpeg = root / "made/photo.jpg";
  testing::make_picture(jpeg, "testsrc2=s=1600x1200");
  fs::path source = root / "source", clean = root / "clean";
  fs::create_directories(source / "phone");
  fs::create_directories(clean);
  // Every clip gets the same creation time, which places dated videos under 2019/2019-07; the
  // lengths differ so no two clips are the same bytes.
  auto video = [&](const fs::path& path, int seconds) {
    return run("ffmpeg -v error -y -f lavfi -i testsrc=duration=" + std::to_string(seconds) +
               ":size=32x32:rate=10 -metadata creation_time=2019-07-14T08:22:33Z -c:v mpeg4 " +
               quoted(path));
  };
  // The HEIC and the MOV share the stem IMG_0001 in one folder, which makes them a Live Photo
  // pair.
  testing::convert_picture(jpeg, "HEIC:" + (source / "phone" / "IMG_0001.HEIC").string());
  testing::date_picture(source / "phone" / "IMG_0001.HEIC", "2019:07:14 10:22:30");
  ASSERT_TRUE(video(source / "phone" / "IMG_0001.MOV", 3));  // its Live Photo clip
  ASSERT_TRUE(video(source / "edit.mov", 4));
  // Writes an editing app's name as the encoder tag, which the reports give as the reason the
  // video counts as edited.
  ASSERT_TRUE(run("exiftool -q -overwrite_original '-ItemList:Encoder=iMovie 10.2' " +
                  quoted(source / "edit.mov")));
  ASSERT_TRUE(video(source / "Show.S01E02.mp4", 2));
  ASSERT_TRUE(video(source / "holiday.mp4", 5));  // not a copy of the episode
  // A PNG of 1170 x 2532 counts as a screenshot by its size alone.
  ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=blue:s=1170x2532 -frames:v 1 " +
                  quoted(source / "phone" / "IMG_0002.png")));
  ASSERT_TRUE(run("ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x64 -frames:v 1 " +
                  quoted(source / "Screenshot_20190714-102233.png")));
  std::string whole = contents(jpeg);
  // Half the bytes leave the JPEG with no end marker, which is what the damage report names.
  testing::write_file(source / "cut.jpg", whole.substr(0, whole.size() / 2));

  ASSERT_TRUE(run(std::string(SORTWELL_BINARY) + " copy " + quoted(source) + " " + quoted(clean) +
                  " >/dev/null"));

  fs::path photo = found(clean / "Photos", "IMG_0001.HEIC");
  ASSERT_FALSE(photo.empty());
  EXPECT_TRUE(fs::exists(photo.parent_path() / "IMG_0001.MOV")) << "clip beside its photo";
  EXPECT_EQ(found(clean / "Videos", "IMG_0001.MOV"), fs::path());
  EXPECT_TRUE(fs::exists(clean / "My edited videos" / "2019" / "2019-07" / "edit.mov"));
  EXPECT_TRUE(fs::exists(clean / "Not from my camera" / "Films and TV" / "Show.S01E02.mp4"));
  EXPECT_TRUE(fs::exists(clean / "Videos" / "2019" / "2019-07" / "holiday.mp4"));
  fs::path screenshots = clean / "Not from my camera" / "Screenshots";
  EXPECT_FALSE(found(screenshots, "IMG_0002.png").empty()) << "screen-sized PNG";
  EXPECT_FALSE(found(screenshots, "Screenshot_20190714-102233.png").empty());
  fs::path cut = found(clean / "Photos", "cut.jpg");
  ASSERT_FALSE(cut.empty());

  // The report folder's name varies, so it is found through its CSV file.
  fs::path reports = found(clean / "Reports", "possibly_damaged.csv").parent_path();
  std::string damaged = contents(reports / "possibly_damaged.csv");
  EXPECT_NE(damaged.find("cut.jpg,"), std::string::npos);
  EXPECT_NE(damaged.find("picture data ends early (no end marker) - it may be cut off"),
            std::string::npos);
  std::string unique = contents(reports / "unique_files.csv");
  EXPECT_NE(unique.find("Photos (Live Photo clip)"), std::string::npos);
  EXPECT_NE(unique.find("made with iMovie"), std::string::npos);
  EXPECT_NE(unique.find("looks like TV or a film (episode number S01E02)"), std::string::npos);
  EXPECT_NE(unique.find("screenshot or screen recording (PNG exactly the size of a phone or "
                        "tablet screen (1170 x 2532))"),
            std::string::npos);
  EXPECT_NE(unique.find("screenshot or screen recording (screenshot name)"), std::string::npos);
}

}  // namespace
}  // namespace sortwell
