// Canon CRW dates: the Camera Image File Format (Canon, CIFF specification version 1.0
// revision 4). A CRW file is a tree of heaps, each ending with the offset of its table of
// entries; the capture time is one entry somewhere in the tree.

#include <algorithm>
#include <deque>

#include "media/dates.h"
#include "media/photo_dates.h"

namespace sortwell {

namespace {

// Heaps visited at most, how deep, and entries in one heap's table; Canon's own files have a
// dozen heaps two or three levels deep. The bounds also end heaps that hold themselves.
constexpr int MAX_CIFF_HEAPS = 64;
constexpr int MAX_CIFF_DEPTH = 8;
constexpr std::uint32_t MAX_CIFF_ENTRIES = 1024;

// Tag bits: where the value lies, its data type, and the capture-time record's type and id.
constexpr std::uint16_t LOCATION = 0xC000;
constexpr std::uint16_t IN_HEAP = 0x0000;
constexpr std::uint16_t IN_ENTRY = 0x4000;
constexpr std::uint16_t DATA_TYPE = 0x3800;
constexpr std::uint16_t HEAP_TYPE_1 = 0x2800;
constexpr std::uint16_t HEAP_TYPE_2 = 0x3000;
constexpr std::uint16_t CAPTURED_TIME = 0x180E;

struct Heap {
  std::int64_t start;
  std::int64_t end;
  int depth;
};

}  // namespace

// File header: byte order "II" or "MM" (2), header length (32), "HEAPCCDR" (8), version (32),
// reserved. The root heap runs from the end of the header to the end of the file. A heap's
// last 4 bytes hold the offset of its table, counted from the heap's start; the table is an
// entry count (16), then entries of tag (16), size (32) and offset (32, from the heap's start).
// A tag's top two bits say where its value lies (0: in the heap; 0x4000: in the entry's own
// size and offset fields), the next three its data type (0x2800 and 0x3000: a heap of its
// own). Capture time (0x180E): seconds since 1970 of the camera's own clock (32), time zone
// code (32), time zone information (32); the clock's time is taken as it reads.
std::optional<FoundDate> crw_date(const FileReader& reader) {
  bool little = begins_with(reader.read(0, 2), "II");
  auto u16 = [&](std::int64_t at) { return little ? reader.u16le(at) : reader.u16be(at); };
  auto u32 = [&](std::int64_t at) { return little ? reader.u32le(at) : reader.u32be(at); };
  auto number = [&](const Bytes& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i)
      value = (value << 8) | bytes.at(at + static_cast<std::size_t>(little ? size - 1 - i : i));
    return value;
  };

  std::deque<Heap> pending{{u32(2), reader.size(), 0}};
  for (int visited = 0; visited < MAX_CIFF_HEAPS && !pending.empty(); ++visited) {
    Heap heap = pending.front();
    pending.pop_front();
    if (heap.end - heap.start < 4) continue;
    std::int64_t table = heap.start + u32(heap.end - 4);
    std::uint32_t count = u16(table);
    if (count > MAX_CIFF_ENTRIES) continue;
    Bytes entries = reader.read(table + 2, std::int64_t{count} * 10);
    for (std::size_t at = 0; at < entries.size(); at += 10) {
      auto tag = static_cast<std::uint16_t>(number(entries, at, 2));
      std::uint32_t size = number(entries, at + 2, 4);
      std::uint32_t offset = number(entries, at + 6, 4);
      std::uint16_t location = tag & LOCATION;
      if ((tag & ~LOCATION) == CAPTURED_TIME && (location == IN_ENTRY || location == IN_HEAP)) {
        std::optional<Date> found =
            wall_clock_date(location == IN_ENTRY ? size : u32(heap.start + offset));
        if (!found) return std::nullopt;
        return FoundDate{*found, "the CIFF captured-time record, the camera's clock"};
      }
      std::uint16_t type = tag & DATA_TYPE;
      if ((type == HEAP_TYPE_1 || type == HEAP_TYPE_2) && location == IN_HEAP &&
          heap.depth < MAX_CIFF_DEPTH) {
        std::int64_t start = heap.start + offset;
        // A heap must lie inside its parent's; one that does not is not followed.
        if (offset <= heap.end - heap.start && size <= heap.end - start)
          pending.push_back({start, start + size, heap.depth + 1});
      }
    }
  }
  return std::nullopt;
}

}  // namespace sortwell
