/*
 * Tests the steps that put files into the Clean folder. verified_copy stages a copy, checks it
 * against the fingerprint, and only then moves it to the name the callback gives. CopyGroup stages
 * several copies, verifies them together, and places only those that read back whole. place_file
 * never overwrites and asks for another name on a clash, and review_copy chooses a free name the
 * way the drive compares names. remove_leftover_partials and remove_quietly clear unfinished
 * files.
 */
#include "store/placement.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Counts only the direct entries of the folder, and gives 0 when the folder is missing, so a
// staging folder that was removed counts as empty.
std::size_t entries_in(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(VerifiedCopy, ReadOnlyOriginalGivesAWritableCopyWithItsTimes) {
  TempFolder temp;
  fs::path original = temp / "src/IMG_1.JPG";
  write_file(original, "picture bytes");
  std::error_code error;
  // The check below reads the second value back as the modification time. Its nanosecond digits
  // show whether the time is kept exactly.
  set_file_times(original, 1'500'000'000'123'456'789, 1'400'000'000'987'654'321, error);
  ASSERT_FALSE(error);
  // Makes the original read-only, so the check below shows that the copy still comes out writable.
  fs::permissions(original, fs::perms::owner_read | fs::perms::group_read);

  fs::path staging = temp / "Clean/Reports/_unfinished_copies";
  // Only the parent is made here; the staging folder itself is left for verified_copy to make.
  fs::create_directories(staging.parent_path());  // a run makes "Reports" first
  fs::path wanted = temp / "Clean/Photos/2019/2019-07/IMG_1.JPG";
  fs::path placed =
      verified_copy(File::open(original), staging, fingerprint(original), [&] { return wanted; });

  EXPECT_EQ(placed, wanted);
  EXPECT_EQ(read_file(placed), "picture bytes");
  // To the unit the drive keeps times in: nanoseconds here, 100 ns on Windows' own drives.
  const std::int64_t unit = time_unit_ns(placed.parent_path());
  // Both sides are divided by the drive's unit. With a unit of 100, ...654321 becomes ...6543, so
  // a drive that keeps 100 ns steps still matches.
  EXPECT_EQ(link_status(placed).mtime_ns / unit, 1'400'000'000'987'654'321 / unit);
  EXPECT_TRUE((fs::status(placed).permissions() & fs::perms::owner_write) != fs::perms::none);
  EXPECT_EQ(entries_in(staging), 0u);  // the temporary name is gone
}

TEST(VerifiedCopy, MismatchFailsAndLeavesNothingBehind) {
  TempFolder temp;
  write_file(temp / "a.jpg", "abc");
  Fingerprint wrong = fingerprint(temp / "a.jpg");
  // Changes the first digit of the digest so that it cannot match: '0' becomes '1', and any other
  // digit becomes '0'.
  wrong.sha256[0] = wrong.sha256[0] == '0' ? '1' : '0';
  fs::path staging = temp / "staging";
  EXPECT_THROW(
      verified_copy(File::open(temp / "a.jpg"), staging, wrong, [&] { return temp / "out.jpg"; }),
      CopyMismatch);
  // A mismatch leaves neither the wanted name nor a staged file behind.
  EXPECT_FALSE(fs::exists(temp / "out.jpg"));
  EXPECT_EQ(entries_in(staging), 0u);
}

// A copy that does not read back as its original fails alone: the others of its group are
// named, and nothing of the failed one stays behind.
TEST(CopyGroup, OnlyCopiesThatReadBackWholeTakeTheirNames) {
  TempFolder temp;
  fs::path staging = temp / "staging";
  CopyGroup group(staging);
  std::vector<Fingerprint> expected;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    write_file(temp / name, std::string("bytes of ") + name);
    Fingerprint found = fingerprint(temp / name);
    if (std::string(name) == "b.jpg") found.sha256[0] = found.sha256[0] == '0' ? '1' : '0';
    // add returns the copy's index within the group (0, 1 and 2 in turn), which equals
    // expected.size() before the push.
    EXPECT_EQ(group.add(File::open(temp / name), found), expected.size());
    expected.push_back(found);
  }
  // All three are staged before verify, including b, whose fingerprint was altered.
  EXPECT_EQ(entries_in(staging), 3u);
  // verify gives one slot per added copy in add order: null for a copy that read back as expected,
  // and the CopyMismatch for b.
  std::vector<std::exception_ptr> errors = group.verify();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_FALSE(errors[0]);
  EXPECT_THROW(std::rethrow_exception(errors[1]), CopyMismatch);
  EXPECT_FALSE(errors[2]);
  // Only copies 0 and 2 are placed, each by its index with its own name callback.
  for (std::size_t copy : {0u, 2u}) {
    fs::path wanted = temp / "Clean" / ("kept" + std::to_string(copy));
    EXPECT_EQ(group.place(copy, [&] { return wanted; }), wanted);
  }
  EXPECT_EQ(read_file(temp / "Clean/kept0"), "bytes of a.jpg");
  EXPECT_EQ(read_file(temp / "Clean/kept2"), "bytes of c.jpg");
  // After clear the staging folder is empty, and Clean holds just the two placed copies.
  group.clear();
  EXPECT_EQ(entries_in(staging), 0u);
  EXPECT_EQ(entries_in(temp / "Clean"), 2u);
}

TEST(PlaceFile, NeverOverwritesAndAsksForANewNameOnAClash) {
  TempFolder temp;
  write_file(temp / "Photos/a.jpg", "someone else's file");
  write_file(temp / "tmp.partial", "ours");
  int asked = 0;
  // The first choice was free when chosen but taken by the time of placing.
  fs::path placed = place_file(temp / "tmp.partial", [&]() -> fs::path {
    // The first call returns the taken a.jpg. The second asks available_name, which gives a_2.jpg
    // because a.jpg exists.
    return ++asked == 1 ? temp / "Photos/a.jpg" : available_name(temp / "Photos", "a.jpg");
  });
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(placed, temp / "Photos/a_2.jpg");
  EXPECT_EQ(read_file(temp / "Photos/a.jpg"), "someone else's file");
  EXPECT_EQ(read_file(placed), "ours");

  write_file(temp / "tmp2.partial", "x");
  // When the callback keeps naming the taken file, place_file throws instead of overwriting it.
  EXPECT_THROW(place_file(temp / "tmp2.partial", [&] { return temp / "Photos/a.jpg"; }),
               std::runtime_error);
  EXPECT_EQ(read_file(temp / "Photos/a.jpg"), "someone else's file");
}

TEST(ReviewCopy, PlacesUnderAFreeFormOfItsOwnNameAsTheDriveComparesNames) {
  TempFolder temp;
  write_file(temp / "src/broken.jpg", "bad");
  write_file(temp / "Clean/Review/broken.jpg", "earlier");
  write_file(temp / "Clean/Review/BROKEN_2.JPG", "earlier, named otherwise");
  // With folded names, BROKEN_2.JPG occupies broken_2.jpg and broken.jpg is taken, so broken_3.jpg
  // is the first free name.
  DriveNames folded(NameCase::folded);
  fs::path placed =
      review_copy(temp / "src/broken.jpg", temp / "staging", temp / "Clean/Review", "broken.jpg",
                  [&](const fs::path& p) { return folded.on_drive(p); });
  EXPECT_EQ(placed, temp / "Clean/Review/broken_3.jpg");
  EXPECT_EQ(read_file(placed), "bad");
  // Asked of the drive itself: a drive that keeps letter case has "broken_2.jpg" free beside
  // "BROKEN_2.JPG"; one that folds it (Windows' own) has "broken_4.jpg" next.
  placed = review_copy(temp / "src/broken.jpg", temp / "staging", temp / "Clean/Review",
                       "broken.jpg", exists_no_follow);
  EXPECT_EQ(placed, temp / (names_fold_case(temp / "Clean/Review") ? "Clean/Review/broken_4.jpg"
                                                                   : "Clean/Review/broken_2.jpg"));
}

TEST(RemoveLeftoverPartials, ClearsOnlyOurOwnUnfinishedFiles) {
  TempFolder clean;
  fs::path staging = clean / "Reports/_unfinished_copies";
  // A 32-character lowercase hex id, the form that the not_ours names below break with capitals or
  // with 31 characters.
  std::string uuid = "0123456789abcdef0123456789abcdef";
  write_file(staging / (".sortwell-" + uuid + ".partial"), "1");
  write_file(staging / (".review-" + uuid + ".partial"), "2");
  write_file(staging / "anything else", "3");  // the staging folder holds only what we made
  write_file(clean / "Photos" / (".sortwell-" + uuid + ".partial"), "4");
  write_file(clean / "Review" / (".review-" + uuid + ".partial"), "5");
  // This name has our form, but the index lists it as a kept file, so it must stay.
  fs::path listed = clean / "Other" / (".sortwell-" + std::string(32, 'b') + ".partial");
  write_file(listed, "a kept file of that form: an index row lists it");
  write_file(clean / "Photos/2019" / (".sortwell-" + uuid + ".partial"), "deeper: kept");
  // Names a user's own file may have, kept from a source.
  const char* not_ours[] = {".sortwell-notes.partial", ".sortwell-notes.txt", ".Sortwell-x.partial",
                            ".review-0123456789ABCDEF0123456789ABCDEF.partial",
                            ".sortwell-0123456789abcdef0123456789abcde.partial"};
  // Each of these names misses our form in one way: other text in place of the id, another
  // extension, a capital letter, uppercase hex, or an id one character short.
  for (const char* name : not_ours) write_file(clean / "Photos" / name, "not ours");
  write_file(staging / ".photos-database-1234/Photos.sqlite", "db copy");
  // A folder with our file name is left alone.
  fs::create_directories(clean / "Videos" / (".sortwell-" + uuid + ".partial"));  // a folder

  auto is_listed = [&](const fs::path& path) { return path == listed; };
  // Besides the count, the checks below require the listed file, the deeper file, every not_ours
  // name and the folder of our form to remain, and the staging subfolder to be removed.
  EXPECT_EQ(remove_leftover_partials(clean.path(), staging, is_listed), 5);
  EXPECT_TRUE(fs::exists(listed));
  EXPECT_TRUE(fs::exists(clean / "Photos/2019" / (".sortwell-" + uuid + ".partial")));
  for (const char* name : not_ours) EXPECT_TRUE(fs::exists(clean / "Photos" / name)) << name;
  EXPECT_TRUE(fs::exists(clean / "Videos" / (".sortwell-" + uuid + ".partial")));
  EXPECT_FALSE(fs::exists(staging / ".photos-database-1234"));
}

TEST(RemoveQuietly, RemovesReadOnlyFilesAndReportsWhatIsGone) {
  TempFolder temp;
  write_file(temp / "ro.partial", "x");
  // Only the owner may read the file, yet it is still removed.
  fs::permissions(temp / "ro.partial", fs::perms::owner_read);
  EXPECT_TRUE(remove_quietly(temp / "ro.partial"));
  // True for a path that never existed, so true means the file is gone afterwards, not that this
  // call removed it.
  EXPECT_TRUE(remove_quietly(temp / "never-existed"));
}

}  // namespace
}  // namespace sortwell
