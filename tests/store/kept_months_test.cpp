// The Clean folder's photos and videos by month folder, from the index's stored places.
#include <gtest/gtest.h>

#include "store/kept_index.h"
#include "store/kept_months.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

using testing::TempFolder;

// The failing cases are near misses of a month folder: a month under another year, months 00 and
// 13, an underscore separator, a file one level too high or too deep, an absolute path, a
// lowercase top folder and the empty string.
TEST(KeptMonth, ReadsTheMonthFolderOfPhotosAndVideosOnly) {
  struct Case {
    const char* stored;
    std::optional<std::string> month;
  } cases[] = {
      {"Photos/2019/2019-05/IMG_1.JPG", "2019-05"},
      {"Videos/2003/2003-12/clip.mov", "2003-12"},
      {"Photos/Undated/drawing.jpg", "Undated"},
      {"Videos/Undated/a.b.mp4", "Undated"},
      // Sidecars beside a photo are not photos.
      {"Photos/2019/2019-05/IMG_1.xmp", std::nullopt},
      {"Photos/2019/2019-05/IMG_1.JPG.supplemental-metadata.JSON", std::nullopt},
      // Other folders, and places that are not the program's own month folders.
      {"Not from my camera/Screenshots/2021/2021-03/s.png", std::nullopt},
      {"My edited videos/2020/2020-01/e.mp4", std::nullopt},
      {"Documents/2019/2019-05/a.pdf", std::nullopt},
      {"Photos/2019/2018-05/IMG_1.JPG", std::nullopt},
      {"Photos/2019/2019-13/IMG_1.JPG", std::nullopt},
      {"Photos/2019/2019-00/IMG_1.JPG", std::nullopt},
      {"Photos/2019/2019_05/IMG_1.JPG", std::nullopt},
      {"Photos/2019/IMG_1.JPG", std::nullopt},
      {"Photos/2019/2019-05/deeper/IMG_1.JPG", std::nullopt},
      {"Photos/Undated/deeper/IMG_1.JPG", std::nullopt},
      {"/elsewhere/Photos/2019/2019-05/IMG_1.JPG", std::nullopt},
      {"photos/2019/2019-05/IMG_1.JPG", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Labels any failure with its stored place, so the failing case in the loop can be told apart.
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(kept_month(c.stored), c.month);
  }
}

TEST(KeptByMonth, CountsTheRowsOfEachMonthInOnePass) {
  TempFolder temp;
  auto db = connect(temp / "index.sqlite");
  prepare_schema(*db);
  int n = 0;
  // Of these seven rows, a.jpg and b.mp4 make 2019-05 count 2, and the a.xmp sidecar is not
  // counted. The Music and "Not from my camera" rows have no month and are left out of the map,
  // not counted under some key.
  for (const char* place :
       {"Photos/2019/2019-05/a.jpg", "Photos/2019/2019-05/a.xmp", "Videos/2019/2019-05/b.mp4",
        "Photos/2019/2019-06/c.jpg", "Photos/Undated/d.jpg", "Music/e.mp3",
        "Not from my camera/Films and TV/f.mp4"}) {
    Statement insert = db->prepare(
        "INSERT INTO kept (sha256, size, source, destination) "
        "VALUES (?, 1, '/src/x', ?)");
    // The counter gives each row a different sha256 text: "0", "1" and so on.
    insert.bind(1, std::to_string(n++)).bind(2, std::string(place)).run();
  }
  std::map<std::string, std::uint64_t> expected = {{"2019-05", 2}, {"2019-06", 1}, {"Undated", 1}};
  EXPECT_EQ(kept_by_month(*db), expected);
}

}  // namespace
}  // namespace sortwell
