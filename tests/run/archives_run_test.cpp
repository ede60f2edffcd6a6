// Takeout archives read in place by whole copy runs: an export of several parts (zip and tgz),
// whose photos are dated by JSON files in another part, kept exactly as the same export unpacked
// by hand is; a re-run that reads no archive again; a dry run; and the archives a run must not
// trust: cut short, encrypted, hostile names, not archives at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "base/text.h"
#include "media/fixtures.h"
#include "run/copy_run.h"
#include "run/inspect.h"
#include "support/made_archive.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::dated_jpeg;
using testing::RunOutcome;
using testing::run_copy;
using testing::TempFolder;
using testing::undated_jpeg;
using testing::write_file;

std::string takeout_json(const std::string& title, const std::string& timestamp) {
  return R"({"title": ")" + title + R"(", "photoTakenTime": {"timestamp": ")" + timestamp +
         R"("}})";
}

struct Entry {
  std::string name, data;
};
using Part = std::vector<Entry>;

const std::string ALBUM = "Takeout/Google Photos/Photos from 2019/";
const std::string TRIP = "Takeout/Google Photos/Trip/";

// An export in two parts: a photo whose JSON lies in the other part, a photo dated inside with
// its JSON beside it, the first photo again in another album, an undated photo, a JSON of no
// photo, and a photo dated by the .xmp sidecar that lies in the other part. 1563099753 is
// 2019-07-14 10:22:33 UTC.
std::vector<Part> two_part_export() {
  return {
      {{ALBUM + "IMG_1.JPG", undated_jpeg("one")},
       {ALBUM + "IMG_2.JPG", dated_jpeg("2015:05:05 05:05:05")},
       {ALBUM + "IMG_2.JPG.json", takeout_json("IMG_2.JPG", "1563099753")},
       {TRIP + "IMG_1.JPG", undated_jpeg("one")},
       {TRIP + "IMG_4.JPG", undated_jpeg("four")}},
      {{ALBUM + "IMG_1.JPG.json", takeout_json("IMG_1.JPG", "1563099753")},
       {ALBUM + "IMG_3.JPG", undated_jpeg("three")},
       {TRIP + "metadata.json", R"({"title": "Trip"})"},
       {TRIP + "IMG_4.xmp", testing::xmp_packet(R"(xmp:CreateDate="2011-11-11T11:11:11")")}},
  };
}

enum class Format { zip, tgz };

std::string archive_bytes(const Part& part, Format format) {
  if (format == Format::zip) {
    std::vector<testing::ZipItem> items;
    for (const Entry& entry : part) items.push_back({.name = entry.name, .data = entry.data});
    return testing::zip_bytes(items);
  }
  std::vector<testing::TarItem> items;
  for (const Entry& entry : part) items.push_back({.name = entry.name, .data = entry.data});
  return testing::gzip_bytes(testing::tar_bytes(items));
}

// The parts written as "takeout-20261216T101010Z-001.zip", "-002.zip", ... into `folder`.
std::vector<fs::path> write_export(const fs::path& folder, const std::vector<Part>& parts,
                                   Format format) {
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    paths.push_back(folder / ("takeout-20261216T101010Z-00" + std::to_string(i + 1) +
                              (format == Format::zip ? ".zip" : ".tgz")));
    write_file(paths.back(), archive_bytes(parts[i], format));
  }
  return paths;
}

// The Clean folder's kept files, below it, without its reports.
std::set<std::string> kept_files(const fs::path& clean) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(clean)) {
    std::string relative = entry.path().lexically_relative(clean).generic_string();
    if (entry.is_regular_file() && !relative.starts_with("Reports/")) files.insert(relative);
  }
  return files;
}

// unique_files.csv: each destination below the Clean folder with its date and where it came from.
std::map<std::string, std::string> kept_dates(const RunOutcome& run, const fs::path& clean) {
  std::map<std::string, std::string> dates;
  for (const auto& row : run.rows("unique_files.csv"))
    dates[fs::path(row[1]).lexically_relative(clean).generic_string()] = row[3] + " / " + row[4];
  return dates;
}

std::set<std::string> sources(const testing::Rows& rows) {
  std::set<std::string> out;
  for (const auto& row : rows) out.insert(row[0]);
  return out;
}

class ArchivesRunTest : public ::testing::Test {
 protected:
  testing::ZoneSet utc{"UTC"};
  TempFolder temp;
  fs::path source = temp / "source";
  fs::path clean = temp / "Clean";
};

TEST_F(ArchivesRunTest, AnExportReadInPlaceIsKeptAsTheSameExportUnpackedByHand) {
  for (Format format : {Format::zip, Format::tgz}) {
    SCOPED_TRACE(format == Format::zip ? "zip" : "tgz");
    TempFolder here;
    const fs::path archives = here / "archives", unpacked = here / "unpacked";
    const fs::path in_place = here / "CleanInPlace", by_hand = here / "CleanByHand";
    std::vector<fs::path> parts = write_export(archives, two_part_export(), format);
    write_file(archives / "loose.jpg", dated_jpeg("2001:01:01 01:01:01"));
    for (const Part& part : two_part_export())
      for (const Entry& entry : part) write_file(unpacked / entry.name, entry.data);
    write_file(unpacked / "loose.jpg", dated_jpeg("2001:01:01 01:01:01"));

    RunOutcome read = run_copy(archives, in_place);
    RunOutcome hand = run_copy(unpacked, by_hand);
    ASSERT_EQ(read.done, "Finished");
    ASSERT_EQ(hand.done, "Finished");
    EXPECT_EQ(kept_files(in_place), kept_files(by_hand));
    EXPECT_EQ(kept_dates(read, in_place), kept_dates(hand, by_hand));
    // The photo whose JSON lies in the other part is dated by it, and the JSON travels with it.
    EXPECT_EQ(kept_dates(read, in_place)["Photos/2019/2019-07/IMG_1.JPG"],
              "2019-07-14 10:22:33 / Takeout data");
    EXPECT_TRUE(kept_files(in_place).count("Photos/2019/2019-07/IMG_1.JPG.json"));
    EXPECT_EQ(kept_dates(read, in_place)["Photos/2011/2011-11/IMG_4.JPG"],
              "2011-11-11 11:11:11 / XMP sidecar");
    for (const std::string& kept : kept_files(in_place)) EXPECT_FALSE(kept.ends_with(".zip")) << kept;
    for (const std::string& kept : kept_files(in_place)) EXPECT_FALSE(kept.ends_with(".tgz")) << kept;

    // Every source column names an entry as the archive's path and the entry's path.
    std::set<std::string> named = sources(read.rows("unique_files.csv"));
    EXPECT_TRUE(named.count(shown(parts[0] / "Takeout/Google Photos/Photos from 2019/IMG_1.JPG")));
    EXPECT_TRUE(named.count(shown(parts[1] / "Takeout/Google Photos/Trip/metadata.json")));
    testing::Rows duplicates = read.rows("duplicates.csv");
    ASSERT_EQ(duplicates.size(), 1u);
    EXPECT_EQ(duplicates[0][0], shown(parts[0] / "Takeout/Google Photos/Trip/IMG_1.JPG"));
    EXPECT_TRUE(read.rows("errors.csv").empty());
    EXPECT_NE(read.summary().find("Archives read in place (their files are counted above): 2 "
                                  "holding 9 files"),
              std::string::npos)
        << read.summary();
    const fs::path staging = in_place / "Reports" / "_unfinished_copies";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging)) << "staged entries left behind";

    // A re-run keeps nothing new and reads the entries it knows from the memory.
    RunOutcome again = run_copy(archives, in_place);
    ASSERT_EQ(again.done, "Finished");
    EXPECT_TRUE(again.rows("unique_files.csv").empty());
    EXPECT_TRUE(again.rows("errors.csv").empty());
    EXPECT_EQ(kept_files(in_place), kept_files(by_hand));
    EXPECT_NE(again.summary().find("Fingerprints reused from earlier runs: 7 files"),
              std::string::npos)
        << again.summary();
  }
}

TEST_F(ArchivesRunTest, OneArchiveChosenAsTheSourceIsReadAloneWithoutTheOtherParts) {
  std::vector<fs::path> parts = write_export(source, two_part_export(), Format::zip);
  RunOutcome run = run_copy(parts[0], clean);
  ASSERT_EQ(run.done, "Finished");
  // The JSON that dates IMG_1 and the .xmp that dates IMG_4 lie in the part that was not chosen.
  EXPECT_EQ(kept_files(clean),
            (std::set<std::string>{"Photos/Undated/IMG_1.JPG", "Photos/2015/2015-05/IMG_2.JPG",
                                   "Photos/2015/2015-05/IMG_2.JPG.json",
                                   "Photos/Undated/IMG_4.JPG"}));
  EXPECT_EQ(run.rows("duplicates.csv").size(), 1u);
}

TEST_F(ArchivesRunTest, AReRunReadsNoZipEntryItKnowsByNameSizeAndCheckValue) {
  // Stored, not compressed: the photo's bytes lie in the file as they are.
  const std::string photo = dated_jpeg("2015:05:05 05:05:05");
  fs::path zip = source / "takeout-20261216T101010Z-001.zip";
  write_file(zip, testing::zip_bytes({{.name = ALBUM + "IMG_2.JPG", .data = photo}}));
  ASSERT_EQ(run_copy(source, clean).done, "Finished");
  // Damaged in place: a run that read the entry again would find its CRC-32 wrong.
  std::string bytes = testing::read_file(zip);
  std::size_t at = bytes.find(photo);
  ASSERT_NE(at, std::string::npos);
  bytes[at + photo.size() / 2] ^= 0x55;
  write_file(zip, bytes);
  RunOutcome again = run_copy(source, clean);
  ASSERT_EQ(again.done, "Finished");
  EXPECT_TRUE(again.rows("errors.csv").empty());
  ASSERT_EQ(again.rows("duplicates.csv").size(), 1u);
  // Read in full, it is the damaged entry it is.
  RunOutcome reread = run_copy(source, clean, RunMode::copy, Reread::yes);
  ASSERT_EQ(reread.rows("errors.csv").size(), 1u);
  EXPECT_NE(reread.rows("errors.csv")[0][2].find("CRC-32"), std::string::npos);
}

TEST_F(ArchivesRunTest, ADryRunDecidesEveryEntryAndCopiesNothing) {
  write_export(source, two_part_export(), Format::zip);
  RunOutcome dry = run_copy(source, clean, RunMode::dry_run);
  ASSERT_EQ(dry.done, "Finished");
  EXPECT_TRUE(kept_files(clean).empty());
  std::map<std::string, std::string> would = kept_dates(dry, clean);
  EXPECT_EQ(would["Photos/2019/2019-07/IMG_1.JPG"], "2019-07-14 10:22:33 / Takeout data");
  EXPECT_EQ(would["Photos/2015/2015-05/IMG_2.JPG"], "2015-05-05 05:05:05 / inside file");
  EXPECT_EQ(would["Photos/2011/2011-11/IMG_4.JPG"], "2011-11-11 11:11:11 / XMP sidecar");
  EXPECT_EQ(would.size(), 8u);
  for (const auto& row : dry.rows("unique_files.csv"))
    EXPECT_TRUE(row[8].starts_with("would copy")) << row[8];

  RunOutcome real = run_copy(source, clean);
  EXPECT_EQ(kept_dates(real, clean), would);
}

TEST_F(ArchivesRunTest, ACutShortPartKeepsWhatCameBeforeItsCutInOneRow) {
  std::vector<Part> parts = two_part_export();
  // The second part's last entry large enough that a cut in the middle of the part falls in it.
  std::string noise;
  for (std::uint32_t x = 1; noise.size() < 200 * 1024;) {
    x = x * 1664525 + 1013904223;
    noise.push_back(static_cast<char>(x >> 24));
  }
  std::vector<std::string> segments;
  for (std::size_t at = 0; at < noise.size(); at += 60000)
    segments.push_back(testing::segment(0xFE, noise.substr(at, 60000)));
  std::string big = testing::jpeg(segments);
  parts[1].push_back({ALBUM + "BIG.JPG", big});
  for (Format format : {Format::zip, Format::tgz}) {
    SCOPED_TRACE(format == Format::zip ? "zip" : "tgz");
    TempFolder here;
    std::vector<fs::path> paths = write_export(here / "source", parts, format);
    std::string whole = testing::read_file(paths[1]);
    write_file(paths[1], whole.substr(0, whole.size() * 2 / 3));
    RunOutcome run = run_copy(here / "source", here / "Clean");
    ASSERT_EQ(run.done, "Finished");
    testing::Rows errors = run.rows("errors.csv");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0][0].starts_with(shown(paths[1]))) << errors[0][0];
    EXPECT_NE(errors[0][2].find("incomplete download"), std::string::npos) << errors[0][2];
    std::set<std::string> kept = kept_files(here / "Clean");
    // The first part whole, the second's entries before the cut.
    EXPECT_TRUE(kept.count("Photos/2015/2015-05/IMG_2.JPG"));
    EXPECT_TRUE(kept.count("Photos/Undated/IMG_3.JPG"));
    EXPECT_TRUE(kept.count("Photos/2019/2019-07/IMG_1.JPG"));
    EXPECT_FALSE(kept.count("Photos/Undated/BIG.JPG"));
  }
}

TEST_F(ArchivesRunTest, AnEncryptedEntryIsARowAndTheOthersAreKept) {
  SORTWELL_NEED_ARCHIVE_TOOLS();
  fs::path work = temp / "work";
  write_file(work / "Takeout/secret.jpg", dated_jpeg("2012:02:02 02:02:02"));
  write_file(work / "Takeout/plain.jpg", dated_jpeg("2013:03:03 03:03:03"));
  fs::create_directories(source);
  std::string zip = "cd " + testing::shell_quote(work.string()) + " && zip -q -P password " +
                    testing::shell_quote((source / "takeout-1.zip").string()) +
                    " Takeout/secret.jpg && zip -q " +
                    testing::shell_quote((source / "takeout-1.zip").string()) + " Takeout/plain.jpg";
  ASSERT_EQ(std::system(zip.c_str()), 0) << "needs the zip command";
  RunOutcome run = run_copy(source, clean);
  testing::Rows errors = run.rows("errors.csv");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0][0], shown(source / "takeout-1.zip" / "Takeout/secret.jpg"));
  EXPECT_EQ(errors[0][1], "");  // no Review copy of what cannot be read
  EXPECT_NE(errors[0][2].find("encrypted"), std::string::npos);
  EXPECT_EQ(kept_files(clean), std::set<std::string>{"Photos/2013/2013-03/plain.jpg"});
}

TEST_F(ArchivesRunTest, AnEntryThatCannotBeReadIsARowOfItsOwnAndNothingOfItIsKept) {
  // Far more than the archive-bomb bound lets one byte of the archive become.
  const std::uint64_t expanded = 200ull * 1024 * 1024;
  testing::Deflated zeros = testing::deflated_zeros(expanded);
  struct Case {
    const char* what;
    testing::ZipItem bad;
    const char* says;
  } cases[] = {
      {"unknown method", {.name = "Takeout/bad.jpg", .data = undated_jpeg("bad"), .method = 50},
       "cannot read"},
      {"archive bomb",
       {.name = "Takeout/bad.jpg",
        .crc32 = zeros.crc32,
        .compressed = zeros.data,
        .size = expanded},
       "archive bomb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder here;
    write_file(here / "source" / "takeout-1.zip",
               testing::zip_bytes({c.bad, {.name = "Takeout/good.jpg",
                                           .data = dated_jpeg("2013:03:03 03:03:03")}}));
    RunOutcome run = run_copy(here / "source", here / "Clean");
    ASSERT_EQ(run.done, "Finished");
    testing::Rows errors = run.rows("errors.csv");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0][0], shown(here / "source" / "takeout-1.zip" / "Takeout/bad.jpg"));
    EXPECT_NE(errors[0][2].find(c.says), std::string::npos) << errors[0][2];
    EXPECT_EQ(kept_files(here / "Clean"), std::set<std::string>{"Photos/2013/2013-03/good.jpg"});
    const fs::path staging = here / "Clean" / "Reports" / "_unfinished_copies";
    EXPECT_TRUE(!fs::exists(staging) || fs::is_empty(staging));
  }
}

TEST_F(ArchivesRunTest, HostileEntryNamesAreOnlySourceNames) {
  write_file(source / "takeout-x.zip",
             testing::zip_bytes({{.name = "../../escaped.jpg", .data = undated_jpeg("a")},
                                 {.name = "/etc/absolute.jpg", .data = undated_jpeg("b")},
                                 {.name = "Takeout/../../../up.jpg", .data = undated_jpeg("c")}}));
  RunOutcome run = run_copy(source, clean);
  ASSERT_EQ(run.done, "Finished");
  EXPECT_FALSE(fs::exists(temp / "escaped.jpg"));
  EXPECT_FALSE(fs::exists(temp.path().parent_path() / "escaped.jpg"));
  EXPECT_FALSE(fs::exists(temp / "up.jpg"));
  EXPECT_EQ(kept_files(clean),
            (std::set<std::string>{"Photos/Undated/escaped.jpg", "Photos/Undated/absolute.jpg",
                                   "Photos/Undated/up.jpg"}));
  EXPECT_EQ(sources(run.rows("unique_files.csv")),
            (std::set<std::string>{shown(source / "takeout-x.zip" / "escaped.jpg"),
                                   shown(source / "takeout-x.zip" / "etc/absolute.jpg"),
                                   shown(source / "takeout-x.zip" / "Takeout/up.jpg")}));
}

TEST_F(ArchivesRunTest, OnlyTakeoutArchivesAreReadUnlessEveryArchiveIsAskedFor) {
  const std::string photo = dated_jpeg("2014:04:04 04:04:04");
  write_file(source / "holiday.zip", testing::zip_bytes({{.name = "beach.jpg", .data = photo}}));
  write_file(source / "takeout-notes.zip", "not an archive at all");
  RunOutcome plain = run_copy(source, clean);
  ASSERT_EQ(plain.done, "Finished");
  EXPECT_EQ(kept_files(clean),
            (std::set<std::string>{"Other/holiday.zip", "Other/takeout-notes.zip"}));

  TempFolder other;
  RunOutcome every =
      run_copy(source, other / "Clean", RunMode::copy, Reread::no, nullptr, OpenArchives::every);
  ASSERT_EQ(every.done, "Finished");
  EXPECT_EQ(kept_files(other / "Clean"),
            (std::set<std::string>{"Photos/2014/2014-04/beach.jpg", "Other/takeout-notes.zip"}));
}

TEST_F(ArchivesRunTest, InspectAnswersForEachEntryAsTheRunDecidesIt) {
  std::vector<fs::path> parts = write_export(source, two_part_export(), Format::zip);
  Inspector inspector(std::nullopt);
  std::vector<Inspection> answers = inspector.inspect_archive(parts[0]);
  std::map<std::string, const Inspection*> by_path;
  for (const Inspection& answer : answers) by_path[answer.path] = &answer;
  ASSERT_EQ(answers.size(), 5u);
  const Inspection* photo = by_path.at(shown(parts[0] / (ALBUM + "IMG_1.JPG")));
  // Dated by its JSON in the other part, as a run dates it.
  EXPECT_EQ(photo->date, "2019-07-14 10:22:33");
  EXPECT_EQ(photo->date_from, "Takeout data");
  EXPECT_EQ(photo->folder + "/" + photo->name, "Photos/2019/2019-07/IMG_1.JPG");
  const Inspection* dated = by_path.at(shown(parts[0] / (ALBUM + "IMG_2.JPG")));
  EXPECT_EQ(dated->date_from, "inside file");
  EXPECT_EQ(dated->sidecars, std::vector<std::string>{"IMG_2.JPG.json"});
  EXPECT_EQ(by_path.at(shown(parts[0] / (ALBUM + "IMG_2.JPG.json")))->sidecar_of, "IMG_2.JPG");
  const Inspection* by_xmp = by_path.at(shown(parts[0] / (TRIP + "IMG_4.JPG")));
  EXPECT_EQ(by_xmp->date, "2011-11-11 11:11:11");
  EXPECT_EQ(by_xmp->date_from, "XMP sidecar");

  // A file that is no archive is not answered for here; a cut-short one says so last.
  write_file(source / "takeout-notes.zip", "not an archive");
  EXPECT_TRUE(inspector.inspect_archive(source / "takeout-notes.zip").empty());
  std::string whole = testing::read_file(parts[1]);
  write_file(parts[1], whole.substr(0, whole.size() / 2));
  std::vector<Inspection> cut = inspector.inspect_archive(parts[1]);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut.back().path, shown(parts[1]));
  EXPECT_TRUE(cut.back().error.has_value());
}

}  // namespace
}  // namespace sortwell
