// HEIF, HEIC and AVIF dates (and AVIF image sequences): the "Exif" item of the primary "meta" box
// (ISO/IEC 23008-12 A.2.1 for the item's layout; ISO/IEC 14496-12 8.11 for "meta", "iinf", "infe",
// "iloc", "idat").

#include <algorithm>
#include <vector>

#include "media/boxes.h"
#include "media/photo_dates.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

constexpr std::uint32_t MAX_ILOC_ITEMS = 100'000;
// Field sizes of "iloc" are 0, 4 or 8 bytes in the standard; anything wider cannot be a 64-bit
// offset and the table is not read.
constexpr unsigned MAX_ILOC_FIELD = 8;

// Reads the big-endian fields of "iloc" one after another; a field of size 0 is not stored and
// reads as 0.
class Fields {
 public:
  Fields(const FileReader& reader, std::int64_t position) : reader_(reader), position_(position) {}

  std::uint64_t next(unsigned size) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : reader_.read(position_, size)) value = (value << 8) | byte;
    position_ += size;
    return value;
  }
  void skip(std::int64_t bytes) { position_ += bytes; }

 private:
  const FileReader& reader_;
  std::int64_t position_;
};

// `a` + `b` as a place in the file; a sum outside the file (or too big to hold) is a read
// outside the file, as reading there would be.
std::int64_t place(std::uint64_t a, std::uint64_t b, std::int64_t size) {
  auto limit = static_cast<std::uint64_t>(size);
  if (a > limit || b > limit - a) throw ReadOutsideFile();
  return static_cast<std::int64_t>(a + b);
}

// The ids of the items whose type is "Exif". ISO/IEC 14496-12 8.11.6: "iinf" is a full box with
// entry_count (16 bits for version 0, else 32) and "infe" boxes. "infe" version 2:
// item_ID (16), item_protection_index (16), item_type (32); version 3: item_ID (32),
// item_protection_index (16), item_type (32).
std::vector<std::uint32_t> exif_items(const FileReader& iinf) {
  std::uint8_t version = iinf.u8(0);
  std::vector<std::uint32_t> found;
  BoxWalk walk(iinf.from(std::min<std::int64_t>(version == 0 ? 6 : 8, iinf.size())));
  while (auto box = walk.next()) {
    if (box->type != "infe") continue;
    const FileReader& infe = box->body;
    std::uint8_t infe_version = infe.u8(0);
    std::uint32_t id = 0;
    std::string type;
    if (infe_version == 2) {
      id = infe.u16be(4);
      type = fourcc(infe.read(8, 4));
    } else if (infe_version == 3) {
      id = infe.u32be(4);
      type = fourcc(infe.read(10, 4));
    } else {
      continue;
    }
    if (type == "Exif") found.push_back(id);
  }
  return found;
}

}  // namespace

std::optional<FoundDate> heif_date(const FileReader& reader) {
  using namespace std::string_view_literals;
  auto meta = first_box(reader, "meta");
  if (!meta) return std::nullopt;
  FileReader children = meta_children(meta->body);
  auto iinf = first_box(children, "iinf");
  if (!iinf) return std::nullopt;
  std::vector<std::uint32_t> exif = exif_items(iinf->body);
  if (exif.empty()) return std::nullopt;
  auto iloc = first_box(children, "iloc");
  if (!iloc) return std::nullopt;
  auto idat = first_box(children, "idat");

  // ISO/IEC 14496-12 8.11.3, "iloc": version (8), flags (24), offset_size (4), length_size (4),
  // base_offset_size (4), index_size (4) for versions 1 and 2 else reserved, item_count (16 for
  // versions below 2, else 32), then per item: item_ID (16 or 32), for versions 1 and 2
  // reserved (12) + construction_method (4), data_reference_index (16),
  // base_offset (base_offset_size), extent_count (16), and per extent: extent_index
  // (index_size), extent_offset (offset_size), extent_length (length_size).
  const FileReader& table = iloc->body;
  std::uint8_t version = table.u8(0);
  Bytes sizes = table.read(4, 2);
  unsigned offset_size = sizes[0] >> 4, length_size = sizes[0] & 15;
  unsigned base_offset_size = sizes[1] >> 4;
  unsigned index_size = (version == 1 || version == 2) ? sizes[1] & 15 : 0;
  if (std::max({offset_size, length_size, base_offset_size, index_size}) > MAX_ILOC_FIELD)
    return std::nullopt;
  bool wide = version >= 2;
  Fields fields(table, 6);
  auto count = static_cast<std::uint32_t>(fields.next(wide ? 4 : 2));
  for (std::uint32_t item = 0; item < std::min(count, MAX_ILOC_ITEMS); ++item) {
    auto id = static_cast<std::uint32_t>(fields.next(wide ? 4 : 2));
    unsigned method = (version == 1 || version == 2) ? fields.next(2) & 15 : 0;
    fields.next(2);  // data_reference_index
    std::uint64_t base = fields.next(base_offset_size);
    auto extents = static_cast<std::uint32_t>(fields.next(2));
    if (extents == 0) continue;
    fields.next(index_size);
    std::uint64_t offset = fields.next(offset_size);
    fields.next(length_size);
    // Only the first extent places the item; the others are stepped over without reading, so
    // that an item of empty fields cannot make this loop long.
    fields.skip(std::int64_t{extents - 1} * (index_size + offset_size + length_size));
    if (std::find(exif.begin(), exif.end(), id) == exif.end()) continue;

    std::int64_t location;
    if (method == 1) {
      if (!idat) return std::nullopt;
      location = place(static_cast<std::uint64_t>(idat->body.origin() - reader.origin()), base,
                       reader.size());
      location = place(static_cast<std::uint64_t>(location), offset, reader.size());
    } else if (method == 0) {
      location = place(base, offset, reader.size());
    } else {
      return std::nullopt;
    }
    // ISO/IEC 23008-12 A.2.1, Exif item: unsigned int(32) exif_tiff_header_offset (bytes from
    // just after this field to the TIFF header), then the EXIF data. Some writers leave it 0 and
    // put "Exif" and two zero bytes before the header.
    std::int64_t header =
        place(static_cast<std::uint64_t>(location) + 4, reader.u32be(location), reader.size());
    Bytes order = reader.read(header, 2);
    if (!begins_with(order, "II") && !begins_with(order, "MM") &&
        begins_with(reader.read(location + 4, 6), "Exif\0\0"sv))
      header = location + 10;
    return tiff_date(reader, header);
  }
  return std::nullopt;
}

// An AVIF image sequence ("avis") is a HEIF file with a movie beside its still: the still's EXIF
// where it has one, else the movie header's time (MP4/QuickTime rules, video_info).
std::optional<FoundDate> avis_date(const FileReader& reader) {
  if (auto found = safe(heif_date, reader)) return found;
  VideoInfo video = video_info(reader);
  if (!video.date) return std::nullopt;
  return FoundDate{*video.date, video.date_place};
}

}  // namespace sortwell
