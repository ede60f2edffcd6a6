// EXIF dates in a TIFF structure (TIFF 6.0; CIPA DC-008 Exif 2.3), XMP dates (ISO 16684-1) and
// the XMP packet a TIFF file keeps in IFD0 (tag 700, XMP specification part 3, 1.1.4).

#include <algorithm>
#include <string>
#include <vector>

#include "media/dates.h"
#include "media/pattern.h"
#include "media/photo_dates.h"

namespace sortwell {

namespace {

// TIFF tags (CIPA DC-008, 4.6.3): the Exif IFD pointer, DateTimeOriginal, DateTimeDigitized.
constexpr std::uint16_t EXIF_IFD_POINTER = 34665;
constexpr std::uint16_t DATE_TIME_ORIGINAL = 36867;
constexpr std::uint16_t DATE_TIME_DIGITIZED = 36868;
constexpr std::uint16_t XML_PACKET = 700;
constexpr std::uint16_t TIFF_MAGIC = 42;
// Raw formats that are TIFF in all but the magic number: Olympus ORF ("RO", "SR" read in the
// file's byte order) and Panasonic RW2.
constexpr std::uint16_t RAW_TIFF_MAGICS[] = {0x4F52, 0x5352, 0x0055};
constexpr std::uint16_t TYPE_BYTE = 1;
constexpr std::uint16_t TYPE_ASCII = 2;
constexpr std::uint16_t TYPE_UNDEFINED = 7;
// An IFD with more entries than this is taken as empty; real ones hold a few dozen.
constexpr std::uint32_t MAX_IFD_ENTRIES = 1000;
// Date texts are 20 bytes; a longer ASCII value is not a date.
constexpr std::uint32_t MAX_ASCII_BYTES = 64;
// Bytes of a tag-700 XMP packet searched; its dates stand near the start.
constexpr std::uint32_t MAX_TIFF_XMP_BYTES = 1024 * 1024;
// The "xap:" prefix of early XMP writers names the same namespace as "xmp:"
// (http://ns.adobe.com/xap/1.0/).
constexpr std::string_view XMP_PREFIX = "xmp:";

// TIFF 6.0, IFD entry (12 bytes): Tag (SHORT), Type (SHORT), Count (LONG), Value Offset (LONG,
// or the value itself when it fits in 4 bytes).
struct Entry {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  Bytes value;  // the 4 raw bytes of the value field
};

// The entries of one IFD that a date needs; a tag seen twice keeps its later entry.
struct Ifd {
  std::optional<Entry> exif_pointer, original, digitized, xmp;
};

class Tiff {
 public:
  Tiff(const FileReader& reader, std::int64_t base, bool little)
      : reader_(reader), base_(base), little_(little) {}

  // The `size`-byte number at `at` in `bytes`, in the block's byte order.
  std::uint32_t number(const Bytes& bytes, std::size_t at, std::size_t size) const {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
      value = (value << 8) | bytes.at(at + (little_ ? size - 1 - i : i));
    return value;
  }

  // TIFF 6.0, IFD: Count (SHORT), then Count 12-byte entries, then the next IFD's offset (never
  // followed here).
  Ifd ifd(std::uint32_t offset) const {
    std::uint32_t count = number(reader_.read(base_ + offset, 2), 0, 2);
    Ifd found;
    if (count > MAX_IFD_ENTRIES) return found;
    Bytes table = reader_.read(base_ + offset + 2, std::int64_t{count} * 12);
    for (std::size_t at = 0; at < table.size(); at += 12) {
      Entry entry;
      entry.type = static_cast<std::uint16_t>(number(table, at + 2, 2));
      entry.count = number(table, at + 4, 4);
      entry.value.assign(table.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         table.begin() + static_cast<std::ptrdiff_t>(at + 12));
      switch (number(table, at, 2)) {
        case EXIF_IFD_POINTER:
          found.exif_pointer = entry;
          break;
        case DATE_TIME_ORIGINAL:
          found.original = entry;
          break;
        case DATE_TIME_DIGITIZED:
          found.digitized = entry;
          break;
        case XML_PACKET:
          found.xmp = entry;
          break;
        default:
          break;
      }
    }
    return found;
  }

  // An ASCII value up to its first zero byte, without bytes outside ASCII; empty for any other
  // type or an unlikely length.
  std::string text(const std::optional<Entry>& entry) const {
    if (!entry || entry->type != TYPE_ASCII || entry->count < 1 || entry->count > MAX_ASCII_BYTES)
      return {};
    Bytes bytes = entry->count <= 4
                      ? Bytes(entry->value.begin(), entry->value.begin() + entry->count)
                      : reader_.read(base_ + number(entry->value, 0, 4), entry->count);
    std::string out;
    for (std::uint8_t byte : bytes) {
      if (byte == 0) break;
      if (byte < 0x80) out += static_cast<char>(byte);
    }
    return out;
  }

  // `where` names the IFD in the date's place.
  std::optional<FoundDate> date(const Ifd& ifd, const char* where) const {
    if (auto found = text_date(text(ifd.original)))
      return FoundDate{*found, std::string("EXIF DateTimeOriginal in ") + where};
    if (auto found = text_date(text(ifd.digitized)))
      return FoundDate{*found, std::string("EXIF DateTimeDigitized in ") + where};
    return std::nullopt;
  }

  // The XMP packet of tag 700 (BYTE or UNDEFINED, as writers differ), its first
  // MAX_TIFF_XMP_BYTES; absent for any other type or a value too short to hold a date.
  std::optional<Bytes> xmp(const Ifd& ifd) const {
    const auto& entry = ifd.xmp;
    if (!entry || (entry->type != TYPE_BYTE && entry->type != TYPE_UNDEFINED) || entry->count <= 4)
      return std::nullopt;
    return reader_.read(base_ + number(entry->value, 0, 4),
                        std::min(entry->count, MAX_TIFF_XMP_BYTES));
  }

 private:
  const FileReader& reader_;
  std::int64_t base_;
  bool little_;
};

// The XMP value pattern for one property, searched in bytes: ASCII digits and white space.
// Attribute form  exif:DateTimeOriginal="2019-07-14T10:22:33"
// element form    <exif:DateTimeOriginal>2019-07-14T10:22:33</exif:DateTimeOriginal>
// Some writers put EXIF's own form in XMP ("2005:09:07 15:07:40"); it is read as well.
Pattern xmp_pattern(std::string_view property) {
  std::string name = "\\Q" + std::string(property) + "\\E";
  if (property.starts_with(XMP_PREFIX))
    name = "(?:xmp|xap):\\Q" + std::string(property.substr(XMP_PREFIX.size())) + "\\E";
  return Pattern(
      name + R"(\s*(?:=\s*["\']|>)\s*(\d{4}[-:]\d{2}[-:]\d{2}(?:[T ]\d{2}:\d{2}(?::\d{2})?)?))",
      Pattern::Mode::bytes);
}

// The captured date text of the pattern's first match, or absent.
std::optional<std::string_view> first_value(const Pattern& pattern, const Bytes& data) {
  auto found = pattern.match(text_of(data));
  if (!found || found->groups.size() < 2) return std::nullopt;
  return found->groups[1];
}

}  // namespace

std::optional<FoundDate> xmp_date(const std::optional<Bytes>& data) {
  static const std::vector<Pattern> PATTERNS = [] {
    std::vector<Pattern> patterns;
    for (std::string_view property : XMP_DATE_TAGS) patterns.push_back(xmp_pattern(property));
    return patterns;
  }();
  if (!data || data->empty()) return std::nullopt;
  // Only the first place of each property is tried; a bad value there moves on to the next one.
  for (std::size_t i = 0; i < PATTERNS.size(); ++i)
    if (auto found = text_date(first_value(PATTERNS[i], *data)))
      return FoundDate{*found, "XMP " + std::string(XMP_DATE_TAGS[i])};
  return std::nullopt;
}

namespace {

// TIFF 6.0, image file header: byte order "II" or "MM" (2 bytes), 42 (SHORT), offset of IFD0
// (LONG). Every offset counts from the header.
std::optional<FoundDate> tiff_structure_date(const FileReader& reader, std::int64_t base,
                                             bool raw_magic) {
  Bytes order = reader.read(base, 2);
  bool little = begins_with(order, "II");
  if (!little && !begins_with(order, "MM")) return std::nullopt;
  Tiff tiff(reader, base, little);
  std::uint32_t magic = tiff.number(reader.read(base + 2, 2), 0, 2);
  bool known = magic == TIFF_MAGIC ||
               (raw_magic && std::find(std::begin(RAW_TIFF_MAGICS), std::end(RAW_TIFF_MAGICS),
                                       magic) != std::end(RAW_TIFF_MAGICS));
  if (!known) return std::nullopt;
  Ifd ifd0 = tiff.ifd(tiff.number(reader.read(base + 4, 4), 0, 4));
  // The Exif IFD is searched first, IFD0 second, IFD0's XMP packet last; the IFD0 modification
  // date (306) never counts.
  if (ifd0.exif_pointer) {
    Ifd exif = tiff.ifd(tiff.number(ifd0.exif_pointer->value, 0, 4));
    if (auto found = tiff.date(exif, "the Exif IFD")) return found;
  }
  if (auto found = tiff.date(ifd0, "IFD0")) return found;
  return in_block(xmp_date(tiff.xmp(ifd0)), "the XMP packet of TIFF tag 700");
}

}  // namespace

std::optional<FoundDate> tiff_date(const FileReader& reader, std::int64_t base) {
  return tiff_structure_date(reader, base, false);
}

std::optional<FoundDate> tiff_file_date(const FileReader& reader) {
  return tiff_structure_date(reader, 0, true);
}

std::optional<FoundDate> exif_block_date(const FileReader& reader, std::int64_t start) {
  using namespace std::string_view_literals;
  Bytes prefix = reader.read(start, 6);
  return tiff_date(reader, begins_with(prefix, "Exif\0\0"sv) ? start + 6 : start);
}

}  // namespace sortwell
