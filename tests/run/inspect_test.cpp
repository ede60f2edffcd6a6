// `inspect` over real camera and phone files and over folders made here: its answers are the
// copy run's, and it writes nothing.
#include "run/inspect.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/text.h"
#include "media/damage.h"
#include "media/fixtures.h"
#include "support/corpus.h"
#include "support/made_media.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;


// Size and SHA-256 of each corpus file, as the corpus's manifest records them.
std::map<std::string, std::pair<std::uint64_t, std::string>> manifest() {
  // Keyed by the manifest's first column. Size comes from column 4 and SHA-256 from column 25.
  std::map<std::string, std::pair<std::uint64_t, std::string>> rows;
  std::ifstream in(testing::corpus() / "manifest.tsv");
  std::string line;
  // The first line is a header and is skipped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    // Rows with 25 or fewer cells are dropped without notice.
    if (cells.size() > 25) rows[cells[0]] = {std::stoull(cells[4]), cells[25]};
  }
  return rows;
}

TEST(Inspect, CorpusAnswersForRealCameraAndPhoneFiles) {
  SORTWELL_NEED_CORPUS();
  testing::ZoneSet utc{"UTC"};  // video header times: UTC shown in local time
  // agrees says whether the name's extension matches the contents. The third case shows the
  // category following the name: mp4 contents named .jpg are filed as Photos, with the signs
  // noting the mismatch. damage and length are empty when the file has none.
  struct Case {
    std::string file, real_type;
    bool agrees;
    std::string date, date_from, date_detail, category, folder;
    std::optional<std::string> damage;
    std::optional<double> length;
    std::vector<std::string> signs;
  } cases[] = {
      {"jpeg/photoprism__IMG_4120.JPG",
       "jpeg",
       true,
       "2019-06-09 12:57:32",
       "inside file",
       "EXIF DateTimeOriginal in the Exif IFD, in an APP1 Exif segment; jpeg file",
       "Photos",
       "Photos/2019/2019-06",
       std::nullopt,
       std::nullopt,
       {}},
      // The name says PNG, the contents JPEG: both photos, so the name agrees on the category.
      {"jpeg/photoprism__this-is-a-jpeg.png",
       "jpeg",
       true,
       "2018-01-11 13:09:38",
       "inside file",
       "EXIF DateTimeOriginal in the Exif IFD, in an APP1 Exif segment; jpeg file",
       "Photos",
       "Photos/2018/2018-01",
       std::nullopt,
       std::nullopt,
       {}},
      {"mp4-mov/exiv2__issue_ghsa_hrw9_ggg3_3r4r_poc.jpg",
       "mp4",
       false,
       "",
       "none",
       "no date inside the file, in a sidecar or in its name",
       "Photos",
       "Photos/Undated",
       std::string(NO_VIDEO_INDEX),
       std::nullopt,
       {"contents look like videos", "may be damaged: " + std::string(NO_VIDEO_INDEX)}},
      {"avi/digicam_corpus__MVI_0121.AVI",
       "avi",
       true,
       "2021-03-26 21:19:07",
       "inside file",
       "the AVI recording time (IDIT chunk); avi file",
       "Videos",
       "Videos/2021/2021-03",
       std::nullopt,
       9.466572,
       {}},
      {"mp4-mov/digicam_corpus__P1000244.MOV",
       "mp4",
       true,
       "2023-10-21 10:20:01",
       "inside file",
       "the movie header (mvhd), the camera's own clock; mp4 file",
       "Videos",
       "Videos/2023/2023-10",
       std::nullopt,
       5.0,
       {}},
      {"cr3/file-type__fixture.cr3",
       "cr3",
       true,
       "2019-12-05 13:32:49",
       "inside file",
       "EXIF DateTimeOriginal in IFD0, in the CMT2 box; cr3 file",
       "Photos",
       "Photos/2019/2019-12",
       std::string(FILE_CUT),
       std::nullopt,
       {"may be damaged: " + std::string(FILE_CUT)}},
  };
  // Lookups add the "files/" prefix. operator[] inserts (0, "") for a path the manifest lacks, so
  // a missing row fails on size rather than crashing.
  auto recorded = manifest();
  // Without a Clean folder nothing can already be kept, so kept_as must stay empty (checked last).
  Inspector inspector(std::nullopt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::path path = testing::corpus() / "files" / c.file;
    Inspection got = inspector.inspect(path);
    // ASSERT inside the loop ends the whole test, not just this case.
    ASSERT_FALSE(got.error) << *got.error;
    EXPECT_FALSE(got.left_out);
    EXPECT_EQ(got.path, shown(path));
    EXPECT_EQ(got.size, recorded["files/" + c.file].first);
    EXPECT_EQ(got.sha256, recorded["files/" + c.file].second);
    EXPECT_EQ(got.real_type, c.real_type);
    EXPECT_EQ(got.name_agrees, c.agrees);
    EXPECT_EQ(got.date.value_or(""), c.date);
    EXPECT_EQ(got.date_from, c.date_from);
    EXPECT_EQ(got.date_detail, c.date_detail);
    EXPECT_EQ(got.category, c.category);
    EXPECT_EQ(got.folder, c.folder);
    EXPECT_EQ(got.name, path.filename().string());
    EXPECT_EQ(got.damage, c.damage);
    EXPECT_EQ(got.signs, c.signs);
    ASSERT_EQ(got.length.has_value(), c.length.has_value());
    // Length is compared only when expected, within 0.01 s.
    if (c.length) {
      EXPECT_NEAR(*got.length, *c.length, 0.01);
    }
    EXPECT_FALSE(got.kept_as);
  }
}

TEST(Inspect, SaysWhichSidecarDatedAFileAndWhereASidecarWouldGo) {
  testing::ZoneSet utc{"UTC"};  // video header times: UTC shown in local time
  TempFolder temp;
  const fs::path folder = temp / "Takeout/Google Photos/Photos from 2019";
  // A JPEG whose only segment is a comment, so any date has to come from its sidecar.
  write_file(folder / "IMG_1.JPG", testing::jpeg({testing::segment(0xFE, "one")}));
  write_file(folder / "IMG_1.JPG.json",
             R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": "1563099753"}})");
  write_file(folder / "IMG_2.JPG", testing::jpeg({testing::segment(0xFE, "two")}));
  // This sidecar's title names IMG_3.JPG, so it must not date IMG_2.JPG even though it sits beside
  // it.
  write_file(folder / "IMG_2.JPG.json",
             R"({"title": "IMG_3.JPG", "photoTakenTime": {"timestamp": "1563099753"}})");
  Inspector inspector(std::nullopt);

  Inspection dated = inspector.inspect(folder / "IMG_1.JPG");
  // Timestamp 1563099753 is this time in UTC, and it is shown in UTC because of the zone set
  // above.
  EXPECT_EQ(dated.date, "2019-07-14 10:22:33");
  EXPECT_EQ(dated.date_from, "Takeout data");
  EXPECT_EQ(dated.date_detail, "IMG_1.JPG.json");
  EXPECT_EQ(dated.sidecars, std::vector<std::string>{"IMG_1.JPG.json"});

  Inspection undated = inspector.inspect(folder / "IMG_2.JPG");
  EXPECT_EQ(undated.date_from, "none");
  EXPECT_NE(undated.date_detail.find(R"(IMG_2.JPG.json: names another file ("IMG_3.JPG"))"),
            std::string::npos)
      << undated.date_detail;

  // Inspecting the sidecar itself names its photo. Its folder follows the photo's date and stays
  // relative, since there is no Clean folder.
  Inspection json = inspector.inspect(folder / "IMG_1.JPG.json");
  EXPECT_EQ(json.sidecar_of, "IMG_1.JPG");
  EXPECT_EQ(json.category, "Sidecar");
  EXPECT_EQ(json.folder, "Photos/2019/2019-07");
  EXPECT_EQ(json.name, "IMG_1.JPG.json");
}

TEST(Inspect, WithACleanFolderSaysWhereAKeptFileIsAndChangesNothing) {
  SORTWELL_NEED_MEDIA_TOOLS();
  TempFolder temp;
  const fs::path original = temp / "camera/IMG_4120.JPG";
  testing::make_picture(original, "testsrc2=s=640x480");
  testing::date_picture(original, "2019:06:09 12:57:32");
  fs::create_directories(temp / "source");
  fs::copy_file(original, temp / "source/IMG_4120.JPG");
  fs::copy_file(original, temp / "camera/IMG_4120 copy.JPG");
  write_file(temp / "source/IMG_4120.xmp", "<x:xmpmeta/> rated");  // travels along
  // A real copy run fills Clean first, so the inspections below have kept files to find.
  ASSERT_EQ(testing::run_copy(temp / "source", temp / "Clean").done, "Finished");
  // A new photo of the same name would take the next free name, with its sidecar.
  write_file(temp / "new/IMG_4120.JPG", read_file(original) + "changed");
  // Taken before any inspection and compared at the end, to show inspect wrote nothing into Clean.
  auto before = testing::snapshot(temp / "Clean");

  Inspector inspector(temp / "Clean");
  Inspection twin = inspector.inspect(temp / "camera/IMG_4120 copy.JPG");
  // Same bytes as the kept photo, so inspect reports where the kept copy lives.
  EXPECT_EQ(twin.kept_as, shown(temp / "Clean/Photos/2019/2019-06/IMG_4120.JPG"));
  Inspection sidecar = inspector.inspect(temp / "source/IMG_4120.xmp");
  EXPECT_EQ(sidecar.left_out, "Sidecar of a photo already in the Clean folder - not copied");
  // A sidecar that came after the photo was kept would join it, as the copy run does.
  fs::create_directories(temp / "later");
  fs::copy_file(original, temp / "later/IMG_4120.JPG");
  write_file(temp / "later/IMG_4120.JPG.xmp", "<x:xmpmeta/>");
  // This sidecar was not part of the first run, so it is placed beside the kept photo under its
  // own name.
  Inspection late = inspector.inspect(temp / "later/IMG_4120.JPG.xmp");
  EXPECT_FALSE(late.left_out) << *late.left_out;
  EXPECT_EQ(late.folder, shown(temp / "Clean/Photos/2019/2019-06"));
  EXPECT_EQ(late.name, "IMG_4120.JPG.xmp");
  Inspection fresh = inspector.inspect(temp / "new/IMG_4120.JPG");
  EXPECT_FALSE(fresh.kept_as);
  EXPECT_EQ(fresh.folder, shown(temp / "Clean/Photos/2019/2019-06"));
  // IMG_4120.JPG is taken in that month folder, so the next free name adds "_2".
  EXPECT_EQ(fresh.name, "IMG_4120_2.JPG");
  EXPECT_EQ(testing::snapshot(temp / "Clean"), before);

  // The source folder was never a run's Clean folder, so opening it as one throws.
  EXPECT_THROW(Inspector(temp / "source"), CleanUnreadable);
}

TEST(Inspect, AFileThatCannotBeReadGivesItsErrorAndJsonCarriesEveryField) {
  SORTWELL_NEED_MEDIA_TOOLS();
  TempFolder temp;
  Inspector inspector(std::nullopt);
  // An unreadable file is reported in the error field instead of throwing.
  Inspection missing = inspector.inspect(temp / "gone.jpg");
  ASSERT_TRUE(missing.error);
  EXPECT_EQ(*missing.error, "Cannot open file: it is not there.");

  testing::ZoneSet utc{"UTC"};  // video header times: UTC shown in local time
  testing::make_video(temp / "MVI_0121.MP4", 2, "2021-03-26T21:19:07Z");
  Inspection good = inspector.inspect(temp / "MVI_0121.MP4");
  ASSERT_FALSE(good.error) << *good.error;
  ASSERT_TRUE(good.date && good.length);
  EXPECT_EQ(*good.date, "2021-03-26 21:19:07");
  // inspection_json must carry every field. A null error and null damage stay present as JSON
  // null, and signs is an array even when empty.
  auto parsed = nlohmann::json::parse(inspection_json(good));
  EXPECT_EQ(parsed["path"], good.path);
  EXPECT_TRUE(parsed["error"].is_null());
  EXPECT_EQ(parsed["size"], good.size);
  EXPECT_EQ(parsed["sha256"], good.sha256);
  EXPECT_EQ(parsed["real_type"], "mp4");
  EXPECT_EQ(parsed["date"], *good.date);
  EXPECT_EQ(parsed["date_from"], "inside file");
  EXPECT_EQ(parsed["folder"], good.folder);
  EXPECT_DOUBLE_EQ(parsed["length_seconds"].get<double>(), *good.length);
  EXPECT_TRUE(parsed["damage"].is_null());
  EXPECT_TRUE(parsed["signs"].is_array());
  auto failed = nlohmann::json::parse(inspection_json(missing));
  // A failed inspection still serializes, with its error text.
  EXPECT_EQ(failed["error"], *missing.error);
}

}  // namespace
}  // namespace sortwell
