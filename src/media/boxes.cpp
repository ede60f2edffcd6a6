/*
 * Splits a range into ISO-BMFF boxes, one level at a time, giving each box's type and its body as
 * a slice of the range. BoxWalk::next advances by each whole box and counts visits; first_box runs
 * a fresh walk to the first matching type, and meta_children picks where a meta box's children
 * begin.
 */
#include "media/boxes.h"

#include <algorithm>

namespace sortwell {

// ISO/IEC 14496-12, box header: unsigned int(32) size; unsigned int(32) type;
// size == 1: unsigned int(64) largesize follows; size == 0: the box runs to the end.
std::optional<Box> BoxWalk::next() {
  std::int64_t left = range_.size() - position_;
  if (visited_ >= MAX_BOXES_PER_LEVEL || left < 8) return std::nullopt;
  ++visited_;
  std::uint64_t size = range_.u32be(position_);
  std::string type = fourcc(range_.read(position_ + 4, 4));
  std::int64_t header = 8;
  if (size == 1) {
    if (left < 16) {
      stopped_ = Stop::cut_size;
      return std::nullopt;
    }
    size = range_.u64be(position_ + 8);
    header = 16;
  } else if (size == 0) {
    size = static_cast<std::uint64_t>(left);
  }
  // A size smaller than its own header or larger than what is left ends the walk: with 20 bytes
  // left, a size of 4 or 24 sets bad_size.
  if (size < static_cast<std::uint64_t>(header) || size > static_cast<std::uint64_t>(left)) {
    stopped_ = Stop::bad_size;
    return std::nullopt;
  }
  auto length = static_cast<std::int64_t>(size);
  Box box{std::move(type), range_.slice(position_ + header, length - header)};
  position_ += length;
  return box;
}

std::optional<Box> first_box(const FileReader& range, std::string_view type) {
  BoxWalk walk(range);
  while (auto box = walk.next())
    if (box->type == type) return box;
  return std::nullopt;
}

FileReader meta_children(const FileReader& meta_body) {
  if (meta_body.size() >= 8) {
    std::string first_child = fourcc(meta_body.read(4, 4));
    // Bytes 4 to 8 naming a known child mean no version and flags come first; otherwise those 4
    // bytes are skipped, clamped to the body's size.
    if (std::find(META_CHILDREN.begin(), META_CHILDREN.end(), first_child) != META_CHILDREN.end())
      return meta_body;
  }
  return meta_body.from(std::min<std::int64_t>(4, meta_body.size()));
}

}  // namespace sortwell
