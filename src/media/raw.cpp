// Camera raw files that wrap a TIFF structure or a JPEG preview in a header of their own:
// Fujifilm RAF, Minolta MRW and Sigma X3F. Raw formats built on a plain TIFF header (CR2, NEF,
// DNG, ORF, RW2, PEF, ...) are read by the TIFF reader, Canon CRW by ciff.cpp. None of these
// has a public standard; the layouts below are the makers' own as the raw converters document
// them.

#include <algorithm>

#include "media/photo_dates.h"

namespace sortwell {

namespace {

constexpr int MAX_MRW_BLOCKS = 100;
// Directory entries looked at, and JPEG previews read, at most; cameras write about five
// sections and one or two previews.
constexpr std::uint32_t MAX_X3F_SECTIONS = 64;
constexpr int MAX_X3F_PREVIEWS = 4;
// X3F image section data format of a JPEG preview.
constexpr std::uint32_t X3F_JPEG = 18;
constexpr std::int64_t X3F_IMAGE_HEADER = 28;

// The range [offset, offset + length) of the reader, cut at the reader's end (a file cut short
// keeps the part of a preview that it holds); ReadOutsideFile when it starts past the end.
FileReader clipped(const FileReader& reader, std::int64_t offset, std::int64_t length) {
  if (offset < 0 || offset > reader.size()) throw ReadOutsideFile();
  return reader.slice(offset, std::min(length, reader.size() - offset));
}

}  // namespace

// RAF: "FUJIFILMCCD-RAW " (16 bytes), format version (4), camera ID (8), camera name (32),
// directory version (4), 20 bytes, then the JPEG preview's offset (32, big-endian) at 84 and
// its length (32) at 88. The preview is a JPEG that carries the camera's EXIF.
std::optional<FoundDate> raf_date(const FileReader& reader) {
  std::uint32_t offset = reader.u32be(84);
  std::uint32_t length = reader.u32be(88);
  return jpeg_date(clipped(reader, offset, length));
}

// MRW: "\0MRM", then the offset of the image data counted from byte 8 (32, big-endian). The
// blocks between: name (4 bytes: "\0PRD", "\0TTW", "\0WBG", "\0RIF", "\0PAD"), length (32,
// big-endian, data only), data. "\0TTW" holds a TIFF structure whose offsets count from its
// own start.
std::optional<FoundDate> mrw_date(const FileReader& reader) {
  using namespace std::string_view_literals;
  FileReader blocks = clipped(reader, 8, reader.u32be(4));
  std::int64_t position = 0;
  for (int block = 0; block < MAX_MRW_BLOCKS; ++block) {
    if (blocks.size() - position < 8) break;
    Bytes name = blocks.read(position, 4);
    std::uint32_t length = blocks.u32be(position + 4);
    if (begins_with(name, "\0TTW"sv)) return tiff_date(clipped(blocks, position + 8, length), 0);
    position += 8 + std::int64_t{length};
  }
  return std::nullopt;
}

// X3F: "FOVb", version (32, little-endian), ...; the last 4 bytes of the file hold the offset of
// the directory: "SECd", version (32), entry count (32), then entries of offset (32), length
// (32) and type (4 bytes: "IMA2", "IMAG", "PROP", "CAMF"), all little-endian. An image section:
// "SECi", version (32), image type (32), data format (32), columns, rows and row bytes (32
// each), then the data. The JPEG preview (format 18) of newer cameras carries the EXIF; older
// files have none, and their date in the property list is not read.
std::optional<FoundDate> x3f_date(const FileReader& reader) {
  std::int64_t directory = reader.u32le(reader.size() - 4);
  if (!begins_with(reader.read(directory, 4), "SECd")) return std::nullopt;
  std::uint32_t count = reader.u32le(directory + 8);
  int previews = 0;
  for (std::uint32_t i = 0; i < std::min(count, MAX_X3F_SECTIONS) && previews < MAX_X3F_PREVIEWS;
       ++i) {
    std::int64_t entry = directory + 12 + 12 * std::int64_t{i};
    Bytes type = reader.read(entry + 8, 4);
    if (!begins_with(type, "IMA2") && !begins_with(type, "IMAG")) continue;
    std::uint32_t offset = reader.u32le(entry);
    std::uint32_t length = reader.u32le(entry + 4);
    if (length < X3F_IMAGE_HEADER) continue;
    FileReader section = clipped(reader, offset, length);
    if (!begins_with(section.read(0, 4), "SECi") || section.u32le(12) != X3F_JPEG) continue;
    ++previews;
    // A preview whose EXIF cannot be read gives no date; the next section may.
    if (auto found = safe(jpeg_date, section.from(X3F_IMAGE_HEADER))) return found;
  }
  return std::nullopt;
}

}  // namespace sortwell
