// Sidecars found by name, and their dates read back from real bytes.
#include "media/sidecars.h"

#include <gtest/gtest.h>

#include "media/sidecar_dates.h"
#include "media/sorting.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

// The Live Photo pairs are worked out first and passed in. As the E.HEIC and E.MOV case shows, a
// pair's clip is then not offered as an XMP owner.
std::map<std::string, MediaSidecars> sidecars_of(const std::vector<std::string>& names) {
  return find_sidecars(names, live_photo_pairs(names));
}

// long_name is 49 characters. Its first 46 end at "Name.", so the JSON is "…Name..json". The
// recorded ending is still the full ".jpg.json".
TEST(FindSidecars, TakeoutJsonBelongsToItsFileInEveryNamingOfTheExport) {
  // The 51-character cut: 46 characters of the media name, then ".json".
  const std::string long_name = "Screenshot_20190714-102233_Some Long App Name.jpg";  // 49
  const std::string long_json = long_name.substr(0, 46) + ".json";
  struct Case {
    // In ending, the copy number is dropped ("(1)" moves after .JPG in the JSON name), the media's
    // own case is used (".jpg.json" for a lower-case file) and the shortened "supplemental"
    // spellings are kept as given.
    std::string media, json, ending;
  } cases[] = {
      {"IMG_1234.JPG", "IMG_1234.JPG.json", ".JPG.json"},
      {"IMG_1234.JPG", "IMG_1234.JPG.supplemental-metadata.json",
       ".JPG.supplemental-metadata.json"},
      {"IMG_1234.JPG", "IMG_1234.JPG.supplemental-metad.json", ".JPG.supplemental-metad.json"},
      {"IMG_1234.JPG", "IMG_1234.JPG.suppl.json", ".JPG.suppl.json"},
      {"img_1234.jpg", "IMG_1234.JPG.json", ".jpg.json"},
      {"IMG_1234(1).JPG", "IMG_1234.JPG(1).json", ".JPG.json"},
      {"IMG_1234(2).JPG", "IMG_1234.JPG.supplemental-metadata(2).json",
       ".JPG.supplemental-metadata.json"},
      {"VID_20190714.mp4", "VID_20190714.mp4.json", ".mp4.json"},
      {long_name, long_json, ".jpg.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.media + " with " + c.json);
    auto found = sidecars_of({c.json, c.media, "other.txt"});
    // The unrelated "other.txt" and the JSON itself must add no entries, so the map holds only the
    // media file.
    ASSERT_EQ(found.size(), 1u);
    const MediaSidecars& mine = found[c.media];
    EXPECT_EQ(mine.takeout, std::vector<std::string>{c.json});
    EXPECT_EQ(mine.travel, (std::vector<Sidecar>{{c.json, SidecarKind::takeout, c.ending}}));
  }
}

TEST(FindSidecars, NumberedCopyAndOriginalEachKeepTheirOwnJson) {
  // "IMG_1.JPG(1).json" must go to the numbered copy, not to the original whose name it begins
  // with.
  auto found = sidecars_of({"IMG_1.JPG", "IMG_1.JPG.json", "IMG_1(1).JPG", "IMG_1.JPG(1).json"});
  EXPECT_EQ(found["IMG_1.JPG"].takeout, std::vector<std::string>{"IMG_1.JPG.json"});
  EXPECT_EQ(found["IMG_1(1).JPG"].takeout, std::vector<std::string>{"IMG_1.JPG(1).json"});
}

TEST(FindSidecars, EditedCopySharesItsOriginalsJsonWhichTravelsWithTheOriginal) {
  auto found = sidecars_of({"IMG_1-edited.JPG", "IMG_1.JPG", "IMG_1.JPG.json",
                            "IMG_2-bearbeitet.jpg", "IMG_2.jpg.json"});
  EXPECT_EQ(found["IMG_1-edited.JPG"].takeout, std::vector<std::string>{"IMG_1.JPG.json"});
  // The edited copy reads the original's JSON through takeout but carries none, while the original
  // carries it. Without an original, the edited copy carries the JSON.
  EXPECT_TRUE(found["IMG_1-edited.JPG"].travel.empty());
  EXPECT_EQ(found["IMG_1.JPG"].travel.size(), 1u);
  // No original here: the edited copy takes the JSON along.
  ASSERT_EQ(found["IMG_2-bearbeitet.jpg"].travel.size(), 1u);
  EXPECT_EQ(found["IMG_2-bearbeitet.jpg"].travel[0].ending, ".jpg.json");
}

TEST(FindSidecars, XmpGoesToTheWholeNameThenTheRawFileThenTheOnlyFileOfItsStem) {
  // A is matched by its whole name, with ending ".JPG.xmp". In B, the raw CR2 wins over the JPG of
  // its stem, which gets no entry. C is the only file of its stem, so it gets "C.xmp" with ending
  // ".xmp".
  auto found = sidecars_of({"A.JPG", "A.JPG.xmp", "B.CR2", "B.JPG", "B.xmp", "C.MOV", "C.xmp",
                            "D.JPG", "D.PNG", "D.xmp", "E.HEIC", "E.MOV", "E.xmp"});
  EXPECT_EQ(found["A.JPG"].travel,
            (std::vector<Sidecar>{{"A.JPG.xmp", SidecarKind::xmp, ".JPG.xmp"}}));
  EXPECT_EQ(found["B.CR2"].xmp, std::vector<std::string>{"B.xmp"});
  EXPECT_FALSE(found.count("B.JPG"));
  EXPECT_EQ(found["C.MOV"].travel, (std::vector<Sidecar>{{"C.xmp", SidecarKind::xmp, ".xmp"}}));
  // Two files of one stem and neither raw: the sidecar is nobody's.
  EXPECT_FALSE(found.count("D.JPG") || found.count("D.PNG"));
  // A Live Photo's clip is not a candidate: the photo is.
  EXPECT_EQ(found["E.HEIC"].xmp, std::vector<std::string>{"E.xmp"});
  EXPECT_FALSE(found.count("E.MOV"));
}

TEST(FindSidecars, JsonOfNoFileAndOtherJsonBelongToNobody) {
  // metadata.json names no file, IMG_9 is absent and IMG_1.JPG has no JSON, so no entry is made at
  // all.
  auto found =
      sidecars_of({"metadata.json", "IMG_9.JPG.json", "IMG_1.JPG", "print-subscriptions.json"});
  EXPECT_TRUE(found.empty());
}

TEST(TakeoutTitle, NamesTheFileOnlyWhenItIsThatFile) {
  EXPECT_TRUE(takeout_title_names("IMG_1234.JPG", "IMG_1234.JPG"));
  EXPECT_TRUE(takeout_title_names("img_1234.jpg", "IMG_1234.JPG"));
  EXPECT_TRUE(takeout_title_names("IMG_1234.JPG", "IMG_1234(1).JPG"));
  EXPECT_TRUE(takeout_title_names("IMG_1234.JPG", "IMG_1234-edited.JPG"));
  const std::string title = "A very long title of a photo that the export had to cut short.jpg";
  // The cut file name is 47 characters plus ".jpg": 51, like the JSON cut above.
  EXPECT_TRUE(takeout_title_names(title, title.substr(0, 47) + ".jpg"));
  // A shared prefix is not enough, so IMG_70 does not name IMG_7.
  EXPECT_FALSE(takeout_title_names("IMG_70.JPG", "IMG_7.JPG"));
  EXPECT_FALSE(takeout_title_names("IMG_9999.JPG", "IMG_1234.JPG"));
  EXPECT_FALSE(takeout_title_names("IMG_1234.PNG", "IMG_1234.JPG"));
  EXPECT_FALSE(takeout_title_names("", "IMG_1234.JPG"));
}

TEST(TakeoutDate, ReadsPhotoTakenTimeWhenTheJsonIsAboutTheFile) {
  // Under UTC, 1563099753 formats as 2019-07-14 10:22:33.
  testing::ZoneSet zone("UTC");
  const std::string good =
      R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": "1563099753", "formatted": "x"}})";
  SidecarDate read = takeout_date(FileReader(good), "IMG_1.JPG");
  ASSERT_TRUE(read.date);
  EXPECT_EQ(format_date(*read.date), "2019-07-14 10:22:33");
  struct Case {
    std::string json, why_not;
  } cases[] = {
      {R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": 1563099753}})", ""},
      {R"({"title": "IMG_2.JPG", "photoTakenTime": {"timestamp": "1563099753"}})",
       R"(names another file ("IMG_2.JPG"))"},
      {R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": "15630x"}})", "no photoTakenTime"},
      {R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": "0"}})",
       "photoTakenTime is not a plausible date"},
      {R"({"title": "IMG_1.JPG", "photoTakenTime": {"timestamp": "1563099753")", "not valid JSON"},
      {R"(["IMG_1.JPG"])", "not valid JSON"},
      {"", "not valid JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    SidecarDate got = takeout_date(FileReader(c.json), "IMG_1.JPG");
    EXPECT_EQ(got.date.has_value(), c.why_not.empty());
    EXPECT_EQ(got.why_not, c.why_not);
  }
  std::string huge = good;
  // Inserting a padding field of TAKEOUT_MAX_BYTES after the opening brace keeps the JSON valid,
  // so only the size check can reject it.
  huge.insert(1, R"("padding": ")" + std::string(TAKEOUT_MAX_BYTES, 'x') + R"(", )");
  EXPECT_EQ(takeout_date(FileReader(huge), "IMG_1.JPG").why_not, "larger than 1 MiB");
}

TEST(XmpSidecarDate, ReadsTheFirstDatePropertyOrSaysThereIsNone) {
  // CreateDate comes first in the text, yet the 2014 DateTimeOriginal wins. "First" means first in
  // the reader's order of properties, not in document order.
  const std::string dated = R"(<x:xmpmeta><rdf:Description xmp:CreateDate="2015-03-04T05:06:07" )"
                            R"(exif:DateTimeOriginal="2014-02-03T04:05:06"/></x:xmpmeta>)";
  SidecarDate read = xmp_sidecar_date(FileReader(dated));
  ASSERT_TRUE(read.date);
  EXPECT_EQ(format_date(*read.date), "2014-02-03 04:05:06");
  EXPECT_EQ(xmp_sidecar_date(FileReader("<x:xmpmeta/>")).why_not, "no date property");
}

}  // namespace
}  // namespace sortwell
