// Zip and tar files built byte by byte for tests, so that a test can hold what no archiving tool
// writes: hostile names, a compression method field nobody reads, a CRC-32 that does not match,
// an entry that expands a thousandfold, zip64 records on a small file. Deflate and gzip are
// zlib's; everything else is laid out here, field by field, as PKWARE's APPNOTE.TXT and POSIX
// ustar/pax describe it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/os.h"

// Skips a test that makes its archives with the zip and tar commands (an encrypted zip, an export
// laid out as those tools lay it out): they are Linux programs, and the Windows build's tests run
// under Wine, which has neither.
#define SORTWELL_NEED_ARCHIVE_TOOLS()                                                \
  do {                                                                               \
    if (::sortwell::CURRENT_OS == ::sortwell::Os::windows)                           \
      GTEST_SKIP() << "the zip and tar commands are run on the Linux build only";     \
  } while (false)

namespace sortwell::testing {

struct ZipItem {
  std::string name{};  // stored as given, bytes and all
  std::string data{};
  bool deflate = false;
  std::optional<std::uint16_t> method{};  // written in place of the real method
  std::optional<std::uint32_t> crc32{};   // written in place of the real CRC-32
  bool folder = false;                  // a folder entry (its name should end in "/")
  // Data made elsewhere: `compressed` is raw deflate of `size` bytes whose CRC-32 is `crc32`.
  std::optional<std::string> compressed{};
  std::uint64_t size = 0;
};

// A zip holding `items` in order, with its central directory; with `zip64`, every size and
// offset in the headers is 0xFFFFFFFF with the real one in a zip64 extra field, and the end
// records are zip64's.
std::string zip_bytes(const std::vector<ZipItem>& items, bool zip64 = false);

// Raw deflate of `count` zero bytes (made a block at a time), and the CRC-32 of those zeros.
struct Deflated {
  std::string data;
  std::uint32_t crc32;
};
Deflated deflated_zeros(std::uint64_t count);

std::uint32_t crc32_of(std::string_view data);

struct TarItem {
  std::string name{};  // a pax header carries it when it does not fit the ustar field
  std::string data{};
  char type = '0';       // '0' file, '5' folder, '2' symbolic link
  std::string link{};    // a link's target
  std::uint64_t zeros = 0;  // with no data: this many zero bytes (a large entry, made as it goes)
};

// A POSIX tar holding `items`, with its two end blocks.
std::string tar_bytes(const std::vector<TarItem>& items);

// `data` compressed by gzip; with `zeros`, that many zero bytes after it, compressed as they are
// made, so a large stream is never held whole.
std::string gzip_bytes(std::string_view data, std::uint64_t zeros = 0);

// A tar of one entry of `count` zero bytes, gzip-compressed, made as it goes.
std::string tar_gz_of_zeros(const std::string& name, std::uint64_t count);

}  // namespace sortwell::testing
