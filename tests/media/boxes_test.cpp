// FileReader's bounds and the ISO-BMFF box walker, which every date reader stands on.
#include "media/boxes.h"

#include <gtest/gtest.h>

#include <string>

#include "media/file_reader.h"
#include "media/fixtures.h"

namespace sortwell {
namespace {

using namespace std::string_literals;
using namespace sortwell::testing;

// read takes the offset first and the length second: read(8, 2) over "0123456789" gives '8' and
// '9', and u32be(0) joins "0123" big-endian into 0x30313233. A read passes only when both values
// are non-negative and offset plus length stays within the size. So an empty read at offset 10 of
// 10 passes, while read(10, 1) throws.
TEST(FileReaderTest, GivesExactlyTheBytesAskedOrFails) {
  const std::string bytes = "0123456789";
  FileReader reader(bytes);
  EXPECT_EQ(reader.size(), 10);
  EXPECT_EQ(reader.read(10, 0), Bytes{});
  EXPECT_EQ(reader.read(8, 2), (Bytes{'8', '9'}));
  EXPECT_EQ(reader.u32be(0), 0x30313233u);
  EXPECT_THROW(reader.read(10, 1), ReadOutsideFile);
  EXPECT_THROW(reader.read(9, 2), ReadOutsideFile);
  EXPECT_THROW(reader.read(-1, 1), ReadOutsideFile);
  EXPECT_THROW(reader.read(0, -1), ReadOutsideFile);
  EXPECT_THROW(reader.read(1, INT64_MAX), ReadOutsideFile);  // offset + length would wrap
  EXPECT_THROW(reader.read(INT64_MAX, 1), ReadOutsideFile);
  // One byte more than MAX_READ: the cap limits the length asked even when the file holds enough
  // bytes.
  const std::string big(FileReader::MAX_READ + 1, 'x');
  FileReader big_reader(big);
  EXPECT_EQ(big_reader.read(0, FileReader::MAX_READ).size(), std::size_t(FileReader::MAX_READ));
  EXPECT_THROW(big_reader.read(0, FileReader::MAX_READ + 1), ReadOutsideFile);
}

// Each expected entry is the type, then the body's start and end as file offsets: in "two", ftyp's
// body "heic" is 8..12 and free's empty body sits at 20. Size 0 runs to the file's end. Size 1
// takes an 8-byte size after the type, so 0x12 = 18 covers a 16-byte header and the body 16..18. A
// size under its header, a box past the end or fewer than 8 bytes left ends the walk, keeping the
// earlier boxes.
TEST(BoxesTest, WalksOneLevelAndStopsAtABadBox) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> expected;  // "type body end"
  };
  const std::string two = box("ftyp", "heic"s) + box("free", "");
  const Case cases[] = {
      {"two boxes", two, {"ftyp 8 12", "free 20 20"}},
      {"size 0 runs to the end",
       two + "\0\0\0\0mdat"s + "abc",
       {"ftyp 8 12", "free 20 20", "mdat 28 31"}},
      {"64-bit size", "\0\0\0\1wide"s + "\0\0\0\0\0\0\0\x12"s + "ab", {"wide 16 18"}},
      {"size below its header ends the walk",
       two + "\0\0\0\4skip"s + box("moov", ""),
       {"ftyp 8 12", "free 20 20"}},
      {"64-bit size below its header", "\0\0\0\1wide"s + "\0\0\0\0\0\0\0\x0F"s, {}},
      {"box past the end ends the walk", two + "\0\0\1\0mdat"s, {"ftyp 8 12", "free 20 20"}},
      {"fewer than 8 bytes left", two + "\0\0\0"s, {"ftyp 8 12", "free 20 20"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileReader reader(c.bytes);
    std::vector<std::string> got;
    BoxWalk walk(reader);
    while (auto b = walk.next())
      got.push_back(b->type + " " + std::to_string(b->body.origin()) + " " +
                    std::to_string(b->body.origin() + b->body.size()));
    EXPECT_EQ(got, c.expected);
  }
}

// meta_children gives a reader from where the children start. For a QuickTime meta that is right
// at the body (8); for a full box it is 4 bytes later (12), past the version and flags. The empty
// keys box is last, so its body begins at the file's end.
TEST(BoxesTest, FirstBoxAndMetaChildrenFindWhereChildrenBegin) {
  // QuickTime "meta": no version and flags, "hdlr" starts the body. MP4/HEIF: a full box.
  const std::string hdlr = full_box("hdlr", 0, std::string(20, '\0'));
  const std::string quicktime = box("meta", hdlr + box("keys", ""));
  const std::string mp4 = full_box("meta", 0, hdlr + box("keys", ""));
  FileReader qt_reader(quicktime), mp4_reader(mp4);
  EXPECT_EQ(meta_children(qt_reader.from(8)).origin(), 8);
  FileReader children = meta_children(mp4_reader.from(8));
  EXPECT_EQ(children.origin(), 12);
  auto keys = first_box(children, "keys");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->body.origin(), mp4_reader.size());
  EXPECT_FALSE(first_box(children, "ilst"));
}

}  // namespace
}  // namespace sortwell
