// Sidecars through whole copy runs on real folders: a Takeout export's JSON dates and travels
// with its photo, ".xmp" sidecars likewise, and a second download adds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>

#include "base/text.h"
#include "media/fixtures.h"
#include "media/sidecar_dates.h"
#include "run/copy_run.h"
#include "store/kept_index.h"
#include "store/sqlite.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::Rows;
using testing::run_copy;
using testing::RunOutcome;
using testing::dated_jpeg;
using testing::TempFolder;
using testing::undated_jpeg;
using testing::write_file;


// The timestamp is written as a string of seconds. "formatted" carries no real date, so only the
// timestamp can date the photo.
std::string takeout_json(const std::string& title, const std::string& timestamp) {
  return R"({"title": ")" + title + R"(", "description": "", "photoTakenTime": {"timestamp": ")" +
         timestamp + R"(", "formatted": "some day"}})";
}

// unique_files.csv rows by source path, relative to `folder`.
std::map<std::string, std::vector<std::string>> unique_by_name(const RunOutcome& run,
                                                               const fs::path& folder) {
  // Rows are keyed by their source path relative to `folder`, and a later row with the same key
  // replaces an earlier one.
  std::map<std::string, std::vector<std::string>> rows;
  for (const auto& row : run.rows("unique_files.csv"))
    rows[fs::path(row[0]).lexically_relative(folder).string()] = row;
  return rows;
}

class SidecarRunTest : public ::testing::Test {
 protected:
  testing::ZoneSet utc{"UTC"};  // video header times: UTC shown in local time
  TempFolder temp;
  // temp is declared before source and clean, so it is built before they are made from it.
  fs::path source = temp / "source";
  fs::path clean = temp / "Clean";
};

// 1563099753 is 2019-07-14 10:22:33 UTC; 1531563753 is 2018-07-14 10:22:33 UTC.
TEST_F(SidecarRunTest, TakeoutExportIsDatedByItsJsonAndEachJsonTravelsWithItsPhoto) {
  const fs::path album = source / "Takeout/Google Photos/Photos from 2019";
  // The name is 54 characters. The JSON's name keeps its first 46 and adds ".json", giving 51
  // characters.
  const std::string long_name = "A holiday picture with a long name from a chat app.jpg";  // 54
  const std::string long_json = long_name.substr(0, 46) + ".json";
  // Each photo's JSON is named in one of the ways the run should match to it. IMG_6 to IMG_8 have
  // JSON that cannot date them, and why each fails is noted at its expected row.
  struct Photo {
    std::string name, json, json_text;
  } photos[] = {
      {"IMG_1.JPG", "IMG_1.JPG.json", takeout_json("IMG_1.JPG", "1563099753")},
      {"IMG_2.JPG", "IMG_2.JPG.supplemental-metadata.json",
       takeout_json("IMG_2.JPG", "1563099753")},
      {"IMG_3.JPG", "IMG_3.JPG.supplemental-metad.json", takeout_json("IMG_3.JPG", "1563099753")},
      {"IMG_4(1).JPG", "IMG_4.JPG(1).json", takeout_json("IMG_4.JPG", "1563099753")},
      {long_name, long_json, takeout_json(long_name, "1563099753")},
      {"IMG_5.JPG", "IMG_5.JPG.suppl.json", takeout_json("IMG_5.JPG", "1531563753")},
      {"IMG_6.JPG", "IMG_6.JPG.json", R"({"title": "IMG_6.JPG", "photoTakenTime": {)"},
      {"IMG_7.JPG", "IMG_7.JPG.json", takeout_json("IMG_70.JPG", "1563099753")},
      {"IMG_8.JPG", "IMG_8.JPG.json",
       takeout_json("IMG_8.JPG", "1563099753") + std::string(TAKEOUT_MAX_BYTES, ' ')},
  };
  for (const Photo& p : photos) {
    write_file(album / p.name, undated_jpeg(p.name));
    write_file(album / p.json, p.json_text);
  }
  // This photo has no JSON of its own, yet it is expected to take IMG_5's 2018 date.
  write_file(album / "IMG_5-edited.JPG", undated_jpeg("edited"));
  // The date inside this photo wins over its JSON's 2019 timestamp.
  write_file(album / "IMG_9.JPG", dated_jpeg("2010:01:02 03:04:05"));
  write_file(album / "IMG_9.JPG.json", takeout_json("IMG_9.JPG", "1563099753"));
  write_file(album / "metadata.json", R"({"title": "Photos from 2019"})");

  RunOutcome first = run_copy(source, clean, RunMode::copy);
  ASSERT_EQ(first.done, "Finished");
  // There are 11 photos (9 listed, the edited one and IMG_9) plus 11 JSON files. That makes the 22
  // rows checked below.
  auto rows = unique_by_name(first, album);
  struct Expect {
    std::string name, destination, date, from;
  } expected[] = {
      {"IMG_1.JPG", "Photos/2019/2019-07/IMG_1.JPG", "2019-07-14 10:22:33", "Takeout data"},
      {"IMG_2.JPG", "Photos/2019/2019-07/IMG_2.JPG", "2019-07-14 10:22:33", "Takeout data"},
      {"IMG_3.JPG", "Photos/2019/2019-07/IMG_3.JPG", "2019-07-14 10:22:33", "Takeout data"},
      {"IMG_4(1).JPG", "Photos/2019/2019-07/IMG_4(1).JPG", "2019-07-14 10:22:33", "Takeout data"},
      {long_name, "Photos/2019/2019-07/" + long_name, "2019-07-14 10:22:33", "Takeout data"},
      {"IMG_5.JPG", "Photos/2018/2018-07/IMG_5.JPG", "2018-07-14 10:22:33", "Takeout data"},
      {"IMG_5-edited.JPG", "Photos/2018/2018-07/IMG_5-edited.JPG", "2018-07-14 10:22:33",
       "Takeout data"},
      {"IMG_6.JPG", "Photos/Undated/IMG_6.JPG", "", "none"},  // not valid JSON
      {"IMG_7.JPG", "Photos/Undated/IMG_7.JPG", "", "none"},  // names another file
      {"IMG_8.JPG", "Photos/Undated/IMG_8.JPG", "", "none"},  // too large
      {"IMG_9.JPG", "Photos/2010/2010-01/IMG_9.JPG", "2010-01-02 03:04:05", "inside file"},
      // Each JSON beside its photo, under its kept name plus the JSON's own ending.
      {"IMG_1.JPG.json", "Photos/2019/2019-07/IMG_1.JPG.json", "", ""},
      {"IMG_2.JPG.supplemental-metadata.json",
       "Photos/2019/2019-07/IMG_2.JPG.supplemental-metadata.json", "", ""},
      {"IMG_4.JPG(1).json", "Photos/2019/2019-07/IMG_4(1).JPG.json", "", ""},
      {long_json, "Photos/2019/2019-07/" + long_name + ".json", "", ""},
      {"IMG_5.JPG.suppl.json", "Photos/2018/2018-07/IMG_5.JPG.suppl.json", "", ""},
      {"IMG_6.JPG.json", "Photos/Undated/IMG_6.JPG.json", "", ""},
      {"metadata.json", "Other/metadata.json", "", ""},  // belongs to no photo: as before
      {"IMG_3.JPG.supplemental-metad.json", "Photos/2019/2019-07/IMG_3.JPG.supplemental-metad.json",
       "", ""},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(rows.count(e.name));
    const auto& row = rows[e.name];
    EXPECT_EQ(row[1], shown(clean / e.destination));
    EXPECT_EQ(row[3], e.date);
    EXPECT_EQ(row[4], e.from);
    // The kept file's contents must equal those of its source, shown by row[0].
    EXPECT_EQ(read_file(clean / e.destination), read_file(row[0]));
  }
  EXPECT_EQ(rows["IMG_1.JPG.json"][2], "Sidecar");
  EXPECT_EQ(rows["IMG_1.JPG.json"][8],
            "copied and verified; sidecar of " + shown(album / "IMG_1.JPG"));
  EXPECT_EQ(rows.size(), 22u);
  // IMG_9 is dated from inside the file, and 7 are dated from Takeout data: IMG_1 to IMG_4(1), the
  // long name, IMG_5 and IMG_5-edited.
  EXPECT_NE(first.summary().find("\nPhotos and videos with a date: 8 (1 from inside the file, 0 "
                                 "from the file name, 7 from Takeout data or sidecars)\n"),
            std::string::npos)
      << first.summary();

  // Every sidecar copy is in the index, so the health check and backups know it.
  {
    auto index = open_real_index(clean / "Reports" / INDEX_NAME);
    // The destination is stored relative to the Clean folder, and the source keeps the JSON's
    // original name.
    Statement row = index->prepare("SELECT source FROM kept WHERE destination = ?");
    row.bind(1, "Photos/2019/2019-07/IMG_4(1).JPG.json");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.column_text(0), shown(album / "IMG_4.JPG(1).json"));
  }

  // A second download of the same export: photos are duplicates, their JSON files not copied.
  fs::create_directories(temp / "second");
  // This is a second copy of the export with the same contents, so every photo matches one already
  // kept.
  fs::copy(source / "Takeout", temp / "second/Takeout", fs::copy_options::recursive);
  RunOutcome second = run_copy(temp / "second", clean, RunMode::copy);
  ASSERT_EQ(second.done, "Finished");
  EXPECT_TRUE(second.rows("unique_files.csv").empty());
  Rows skipped = second.rows("skipped.csv");
  // 10 of the 11 JSON files are skipped as sidecars. metadata.json is not a sidecar and counts as
  // a duplicate instead.
  EXPECT_EQ(std::count_if(skipped.begin(), skipped.end(),
                          [](const auto& row) {
                            return row[1] ==
                                   "Sidecar of a photo already in the Clean folder - not copied";
                          }),
            10);
  EXPECT_EQ(second.rows("duplicates.csv").size(), 12u);  // 11 photos and metadata.json
}

TEST_F(SidecarRunTest, XmpSidecarDatesItsPhotoAndSharesItsFreeName) {
  // The same packet serves DSC_1 and its copy. A space added to the copy below makes the two
  // sidecars differ.
  const std::string dated_xmp = testing::xmp_packet(R"(xmp:CreateDate="2014-02-03T04:05:06")");
  write_file(source / "DSC_1.JPG", undated_jpeg("1"));
  write_file(source / "DSC_1.xmp", dated_xmp);
  write_file(source / "DSC_2.JPG", undated_jpeg("2"));
  write_file(source / "DSC_2.xmp", testing::xmp_packet(R"(xmp:Rating="5")"));
  // Its date inside the file wins over the 2015 date in its sidecar.
  write_file(source / "DSC_3.JPG", dated_jpeg("2012:05:06 07:08:09"));
  write_file(source / "DSC_3.JPG.xmp", testing::xmp_packet(R"(xmp:CreateDate="2015-01-01")"));
  write_file(source / "lonely.xmp", testing::xmp_packet(R"(xmp:Label="Red")"));
  // Its own name is free, its sidecar's is not: both move to "_2" together.
  write_file(source / "b/DSC_2.jpeg", undated_jpeg("other 2"));
  write_file(source / "b/DSC_2.xmp", testing::xmp_packet(R"(xmp:Rating="1")"));
  // The same photo again with a sidecar of its own: the photo is a duplicate.
  write_file(source / "zz again/DSC_1.JPG", undated_jpeg("1"));
  // The photo is a duplicate, so this sidecar, even with different contents, is skipped rather
  // than copied.
  write_file(source / "zz again/DSC_1.xmp", dated_xmp + " ");

  // The dry run copies nothing, so the copy run after it sees the same empty Clean folder and
  // expects the same rows.
  for (RunMode mode : {RunMode::dry_run, RunMode::copy}) {
    SCOPED_TRACE(mode == RunMode::copy ? "copy" : "dry run");
    RunOutcome run = run_copy(source, clean, mode);
    ASSERT_EQ(run.done, "Finished");
    auto rows = unique_by_name(run, source);
    struct Expect {
      std::string name, destination, date, from;
    } expected[] = {
        {"DSC_1.JPG", "Photos/2014/2014-02/DSC_1.JPG", "2014-02-03 04:05:06", "XMP sidecar"},
        {"DSC_1.xmp", "Photos/2014/2014-02/DSC_1.xmp", "", ""},
        {"DSC_2.JPG", "Photos/Undated/DSC_2.JPG", "", "none"},
        {"DSC_2.xmp", "Photos/Undated/DSC_2.xmp", "", ""},
        {"DSC_3.JPG", "Photos/2012/2012-05/DSC_3.JPG", "2012-05-06 07:08:09", "inside file"},
        {"DSC_3.JPG.xmp", "Photos/2012/2012-05/DSC_3.JPG.xmp", "", ""},
        {"lonely.xmp", "Other/lonely.xmp", "", ""},
        {"b/DSC_2.jpeg", "Photos/Undated/DSC_2_2.jpeg", "", "none"},
        {"b/DSC_2.xmp", "Photos/Undated/DSC_2_2.xmp", "", ""},
    };
    // Exactly these nine rows are expected. The duplicate photo and its sidecar are missing from
    // them.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.name);
      const auto& row = rows[e.name];
      EXPECT_EQ(row[1], shown(clean / e.destination));
      EXPECT_EQ(row[3], e.date);
      EXPECT_EQ(row[4], e.from);
      // Only the copy run writes files whose contents can be compared.
      if (mode == RunMode::copy) {
        EXPECT_EQ(read_file(clean / e.destination), read_file(row[0]));
      }
    }
    EXPECT_EQ(run.rows("skipped.csv"),
              (Rows{{shown(source / "zz again/DSC_1.xmp"),
                     "Sidecar of a photo already in the Clean folder - not copied"}}));
    // DSC_3 is dated from inside the file and DSC_1 from its sidecar. DSC_2 and b/DSC_2.jpeg stay
    // undated.
    EXPECT_NE(run.summary().find("Photos and videos with a date: 2 (1 from inside the file, 0 "
                                 "from the file name, 1 from Takeout data or sidecars)"),
              std::string::npos);
  }
}

// A QuickTime movie of `seconds` (timescale 1) with no date.
std::string movie_of(std::uint32_t seconds) {
  using testing::be32;
  using testing::box;
  // mvhd holds version/flags, two zero times, a timescale of 1 and a duration of `seconds`, then
  // 80 zero bytes. The movie carries no date of its own.
  return box("ftyp", "qt  " + be32(0) + "qt  ") +
         box("moov", box("mvhd", be32(0) + be32(0) + be32(0) + be32(1) + be32(seconds) +
                                     std::string(80, '\0'))) +
         box("mdat", "xxxx");
}

TEST_F(SidecarRunTest, LivePhotoItsClipAndItsSidecarTakeOneFreeNameTogether) {
  // The first folder's sidecar takes "IMG_7.xmp"; the Live Photo after it finds its own name
  // and its clip's free, but not its sidecar's, so all three move to "_2".
  write_file(source / "a/IMG_7.PNG", undated_jpeg("a"));
  write_file(source / "a/IMG_7.xmp", testing::xmp_packet(R"(xmp:Rating="1")"));
  write_file(source / "b/IMG_7.HEIC", undated_jpeg("b"));
  // This clip is a 3-second movie sharing the HEIC's base name, and it is expected as the Live
  // Photo's clip.
  write_file(source / "b/IMG_7.MOV", movie_of(3));
  write_file(source / "b/IMG_7.xmp", testing::xmp_packet(R"(xmp:Rating="2")"));
  RunOutcome run = run_copy(source, clean, RunMode::copy);
  ASSERT_EQ(run.done, "Finished");
  auto rows = unique_by_name(run, source);
  const std::map<std::string, std::string> expected = {
      {"a/IMG_7.PNG", "Photos/Undated/IMG_7.PNG"},
      {"a/IMG_7.xmp", "Photos/Undated/IMG_7.xmp"},
      {"b/IMG_7.HEIC", "Photos/Undated/IMG_7_2.HEIC"},
      {"b/IMG_7.MOV", "Photos/Undated/IMG_7_2.MOV"},
      {"b/IMG_7.xmp", "Photos/Undated/IMG_7_2.xmp"},
  };
  ASSERT_EQ(rows.size(), expected.size());
  for (const auto& [name, destination] : expected) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rows[name][1], shown(clean / destination));
    EXPECT_EQ(read_file(clean / destination), read_file(source / name));
  }
  // The clip is reported under Photos, not as a video of its own.
  EXPECT_EQ(rows["b/IMG_7.MOV"][2], "Photos (Live Photo clip)");
}


// A run stopped right after a photo never reached its sidecar: the next run, finding the photo
// kept, puts the sidecar beside it instead of passing it over for good.
TEST_F(SidecarRunTest, SidecarAnEarlierRunNeverReachedJoinsItsKeptPhoto) {
  write_file(source / "DSC_5.JPG", undated_jpeg("5"));
  // The first run keeps the photo before its sidecar exists.
  ASSERT_EQ(run_copy(source, clean, RunMode::copy).done, "Finished");
  write_file(source / "DSC_5.xmp", testing::xmp_packet(R"(xmp:Rating="4")"));

  // The dry run copies nothing, so the copy run after it finds the same missing sidecar to add.
  for (RunMode mode : {RunMode::dry_run, RunMode::copy}) {
    RunOutcome again = run_copy(source, clean, mode);
    ASSERT_EQ(again.done, "Finished");
    Rows unique = again.rows("unique_files.csv");
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_EQ(unique[0][0], shown(source / "DSC_5.xmp"));
    EXPECT_EQ(unique[0][1], shown(clean / "Photos/Undated/DSC_5.xmp"));
    // The sidecar is added rather than skipped, even though its photo is already kept.
    EXPECT_TRUE(again.rows("skipped.csv").empty());
  }
  // After the copy run, the sidecar sits beside its photo with the same contents.
  EXPECT_EQ(read_file(clean / "Photos/Undated/DSC_5.xmp"), read_file(source / "DSC_5.xmp"));
  // Once it is there, a further run leaves it be.
  RunOutcome third = run_copy(source, clean, RunMode::copy);
  EXPECT_TRUE(third.rows("unique_files.csv").empty());
}

}  // namespace
}  // namespace sortwell
