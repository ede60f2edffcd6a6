// The ISO-BMFF box walker (ISO/IEC 14496-12), the one place box headers are read: used by the
// HEIF, CR3 and MP4/QuickTime readers, the editing-app search and the damage check. It walks
// one level of a range at a time and never fails on odd boxes: a walk simply stops, and says
// whether it stopped at a header that does not fit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/file_reader.h"

namespace sortwell {

// Boxes visited per level at most.
constexpr int MAX_BOXES_PER_LEVEL = 100'000;

// Types that can be the first child of a "meta" box (tells QuickTime "meta" from full-box form).
inline constexpr std::array<std::string_view, 14> META_CHILDREN = {
    "bxml", "dinf", "grpl", "hdlr", "idat", "iinf", "iloc",
    "ilst", "ipmc", "iprp", "iref", "keys", "pitm", "xml "};

struct Box {
  std::string type;  // four bytes
  FileReader body;   // everything after the header, to the box's end
};

// The boxes of one range, in order. Errors of the reader pass through.
class BoxWalk {
 public:
  explicit BoxWalk(const FileReader& range) : range_(range) {}

  // Why a walk ended: at the end of the range (or after MAX_BOXES_PER_LEVEL boxes), at a header
  // whose size does not fit what is left, or at a 64-bit size cut off by the end.
  enum class Stop { end, bad_size, cut_size };

  // The next box; absent once the walk has ended.
  std::optional<Box> next();
  Stop stopped() const { return stopped_; }

 private:
  FileReader range_;
  std::int64_t position_ = 0;
  int visited_ = 0;
  Stop stopped_ = Stop::end;
};

// The first box of type `type` in the range (one level only).
std::optional<Box> first_box(const FileReader& range, std::string_view type);

// The children of a "meta" box: QuickTime "meta" boxes have no version and flags, MP4 and HEIF
// ones do.
FileReader meta_children(const FileReader& meta_body);

}  // namespace sortwell
