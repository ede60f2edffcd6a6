/*
 * Table tests for the parts of the similar-photo finder that need no pictures. similar_groups
 * returns, as lists of input indices, the hashes joined by chains of pairs within a bit limit (4
 * by default, as the cases show). Pairs are found only through shared bucket fields, and crowded
 * buckets are passed over. The file also covers the hex form of a hash, too_plain and photo_link.
 */
#include <gtest/gtest.h>

#include "tools/similar_photos.h"

namespace sortwell {
namespace {

using Groups = std::vector<Group>;

// A hash with the given bits set (63 is the first comparison, 0 the last).
std::uint64_t bits(std::initializer_list<int> set) {
  // e.g. bits({0, 63}) is 0x8000000000000001.
  std::uint64_t hash = 0;
  for (int bit : set) hash |= std::uint64_t{1} << bit;
  return hash;
}

constexpr std::uint64_t BASE = 0x9c3e'52a1'f00d'7b64;

TEST(SimilarGroups, JoinsWithinTheLimitDirectlyOrThroughOthers) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> looks;
    Groups groups;
  } cases[] = {
      {"4 bits apart group", {BASE, BASE ^ bits({0, 20, 40, 60})}, {{0, 1}}},
      {"5 bits apart do not", {BASE, BASE ^ bits({0, 1, 20, 40, 60})}, {}},
      {"5 apart, linked by a third 3 and 2 from them",
       {BASE, BASE ^ bits({0, 1, 20, 40, 60}), BASE ^ bits({0, 1, 20})},
       {{0, 1, 2}}},
      {"identical hashes", {BASE, BASE, BASE}, {{0, 1, 2}}},
      {"groups in the order of their first members, members ascending, lone hashes left out",
       {~BASE, BASE, BASE ^ 1, ~BASE ^ 2, 0x0123'4567'89ab'cdef, BASE ^ 3},
       {{0, 3}, {1, 2, 5}}},
      // 5 bits, one in each field: no bucket holds both, so even a limit of 5 never sees them.
      {"one bit in each of the five fields", {BASE, BASE ^ bits({0, 13, 26, 39, 52})}, {}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // In the ordering case, ~BASE and ~BASE ^ 2 differ in one bit, and BASE, BASE ^ 1 and BASE ^ 3
    // in at most two, giving {0, 3} and then {1, 2, 5}; index 4 joins nothing and is left out.
    EXPECT_EQ(similar_groups(c.looks), c.groups);
  }
  // A second argument raises the limit, so the 5-bit pair now joins, while the one-bit-per-field
  // pair stays apart even then.
  EXPECT_EQ(similar_groups({BASE, BASE ^ bits({0, 1, 20, 40, 60})}, 5), (Groups{{0, 1}}));
  EXPECT_EQ(similar_groups({BASE, BASE ^ bits({0, 13, 26, 39, 52})}, 5), Groups{});
}

TEST(SimilarGroups, PassesOverBucketsOfMoreThan3000) {
  // Identical hashes share all five buckets: 3000 are compared, 3001 never are.
  std::vector<std::uint64_t> full(MAX_BUCKET, BASE);
  ASSERT_EQ(similar_groups(full).size(), 1u);
  EXPECT_EQ(similar_groups(full)[0].size(), MAX_BUCKET);
  full.push_back(BASE);
  // One more identical hash puts 3001 in every bucket, so no pair is compared, and even the 3000
  // matches are lost.
  EXPECT_EQ(similar_groups(full), Groups{});
}

TEST(DhashText, SixteenLowerCaseHexDigitsBothWays) {
  EXPECT_EQ(dhash_text(0), "0000000000000000");
  EXPECT_EQ(dhash_text(0x00ab'cdef'0000'0001), "00abcdef00000001");
  EXPECT_EQ(dhash_from_text("00abcdef00000001"), 0x00ab'cdef'0000'0001u);
  EXPECT_EQ(dhash_from_text("ffffffffffffffff"), ~std::uint64_t{0});
  // Rejected: empty, too short, upper case, a non-hex digit, and seventeen digits.
  for (const char* bad : {"", "abc", "00ABCDEF00000001", "00abcdef0000000g", "00abcdef000000011"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(dhash_from_text(bad));
  }
}

TEST(TooPlain, AtMostThreeOrAtLeastSixtyOneOnes) {
  // Three ones or fewer, or three zeros or fewer (61 ones and up), count as too plain; four of
  // either do not.
  EXPECT_TRUE(too_plain(0));
  EXPECT_TRUE(too_plain(bits({1, 30, 62})));
  EXPECT_FALSE(too_plain(bits({1, 30, 62, 63})));
  EXPECT_FALSE(too_plain(~bits({1, 30, 62, 63})));
  EXPECT_TRUE(too_plain(~bits({1, 30, 62})));
  EXPECT_TRUE(too_plain(~std::uint64_t{0}));
}

TEST(PhotoPage, PercentEncodesLinksFromTheirBytes) {
  struct Case {
    std::string relative;
    std::string link;
  } cases[] = {
      {"Photos/2020/2020-01/IMG_0001.JPG", "../../Photos/2020/2020-01/IMG_0001.JPG"},
      {"Photos/a b/c&d<e>'\"#%?.jpg", "../../Photos/a%20b/c%26d%3Ce%3E%27%22%23%25%3F.jpg"},
      {"Photos/Undated/caf\xC3\xA9 ~_.-.jpg", "../../Photos/Undated/caf%C3%A9%20~_.-.jpg"},
      {"Photos/Undated/caf\xE9.jpg", "../../Photos/Undated/caf%E9.jpg"},
      {"Photos/Undated/back\\slash.jpg", "../../Photos/Undated/back%5Cslash.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    // Links climb two folders, out of Reports and the report's own folder, to Clean. Slashes,
    // letters, digits and ~ _ . - are kept. Every other byte, valid UTF-8 or not, becomes % and
    // two upper-case hex digits, e.g. space as %20.
    EXPECT_EQ(photo_link(c.relative), c.link);
  }
}

}  // namespace
}  // namespace sortwell
