// The ISO-BMFF box walker (ISO/IEC 14496-12), shared by the HEIF, CR3 and MP4/QuickTime
// readers. It walks one level at a time and never fails on odd boxes: a walk simply stops.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/file_reader.h"

namespace sortwell {

// Boxes visited per level at most.
constexpr int MAX_BOXES_PER_LEVEL = 100'000;

// Types that can be the first child of a "meta" box (tells QuickTime "meta" from full-box form).
inline constexpr std::array<std::string_view, 14> META_CHILDREN = {
    "bxml", "dinf", "grpl", "hdlr", "idat", "iinf", "iloc",
    "ilst", "ipmc", "iprp", "iref", "keys", "pitm", "xml "};

struct Box {
  std::string type;   // four bytes
  std::int64_t body;  // offset just after the header
  std::int64_t end;   // offset one past the last byte
};

// The boxes of one level between `start` and `end`, in file order. Errors of the reader pass
// through (the caller decides what a failed read means).
std::vector<Box> boxes(const FileReader& reader, std::int64_t start, std::int64_t end);

// Body start and end of the first box of type `kind` in the range (one level only).
std::optional<std::pair<std::int64_t, std::int64_t>> child(const FileReader& reader,
                                                           std::int64_t start, std::int64_t end,
                                                           std::string_view kind);

// Where the children of a "meta" box with body [start, end) begin: QuickTime "meta" boxes have
// no version and flags, MP4 and HEIF ones do.
std::int64_t meta_body(const FileReader& reader, std::int64_t start, std::int64_t end);

}  // namespace sortwell
