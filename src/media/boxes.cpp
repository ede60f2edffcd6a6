#include "media/boxes.h"

#include <algorithm>

namespace sortwell {

// ISO/IEC 14496-12, box header: unsigned int(32) size; unsigned int(32) type;
// size == 1: unsigned int(64) largesize follows; size == 0: the box runs to the end.
std::vector<Box> boxes(const FileReader& reader, std::int64_t start, std::int64_t end) {
  std::vector<Box> found;
  end = std::min(end, reader.size());
  std::int64_t position = start;
  for (int visited = 0; visited < MAX_BOXES_PER_LEVEL; ++visited) {
    if (position < 0 || end - position < 8) break;
    std::uint64_t size = reader.u32be(position);
    std::string type = fourcc(reader.read(position + 4, 4));
    std::int64_t header = 8;
    if (size == 1) {
      if (end - position < 16) break;
      size = reader.u64be(position + 8);
      header = 16;
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(end - position);
    }
    if (size < static_cast<std::uint64_t>(header) ||
        size > static_cast<std::uint64_t>(end - position))
      break;
    auto box_end = position + static_cast<std::int64_t>(size);
    found.push_back(Box{std::move(type), position + header, box_end});
    position = box_end;
  }
  return found;
}

std::optional<std::pair<std::int64_t, std::int64_t>> child(const FileReader& reader,
                                                           std::int64_t start, std::int64_t end,
                                                           std::string_view kind) {
  for (const Box& box : boxes(reader, start, end))
    if (box.type == kind) return std::make_pair(box.body, box.end);
  return std::nullopt;
}

std::int64_t meta_body(const FileReader& reader, std::int64_t start, std::int64_t end) {
  if (end - start >= 8) {
    std::string first_child = fourcc(reader.read(start + 4, 4));
    if (std::find(META_CHILDREN.begin(), META_CHILDREN.end(), first_child) != META_CHILDREN.end())
      return start;
  }
  return start + 4;
}

}  // namespace sortwell
