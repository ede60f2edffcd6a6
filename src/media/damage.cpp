#include "media/damage.h"

#include "media/boxes.h"
#include "media/jpeg_segments.h"

#include <algorithm>
#include <array>

namespace sortwell {

namespace {

// Block size of the JPEG check's full scan.
constexpr std::int64_t SCAN_BLOCK = 4 * 1024 * 1024;
// How far from the end and from the start the JPEG check looks for an end marker and for the
// marks that phones leave when they append data after the picture.
constexpr std::int64_t JPEG_TAIL = 4096;
constexpr std::int64_t JPEG_FRONT = 131'072;
constexpr std::array<std::string_view, 4> TRAILER_MARKS = {"SEFT", "MotionPhoto_Data", "mdat",
                                                           "moov"};
constexpr std::array<std::string_view, 2> MOTION_MARKS = {"MotionPhoto", "MicroVideo"};
constexpr std::string_view END_OF_IMAGE = "\xFF\xD9";

bool contains(const Bytes& bytes, std::string_view what) {
  return text_of(bytes).find(what) != std::string_view::npos;
}

Bytes tail(const FileReader& reader, std::int64_t length) {
  length = std::min(length, reader.size());
  return reader.read(reader.size() - length, length);
}

}  // namespace

std::optional<std::int64_t> jpeg_scan_start(const FileReader& reader) {
  JpegWalk walk(reader);
  while (auto segment = walk.next())
    if (segment->marker == 0xDA) return segment->payload + segment->length;
  return std::nullopt;
}

std::optional<std::string> jpeg_damage(const FileReader& reader) {
  std::optional<std::int64_t> scan = jpeg_scan_start(reader);
  // Without a scan there is no picture, whatever end marker a thumbnail in the headers left and
  // whatever a phone appended.
  if (!scan) return std::string(JPEG_CUT);
  std::int64_t size = reader.size();
  // Only an end marker after the scan start counts: an EXIF thumbnail has its own FF D9.
  std::int64_t from = std::max({size - JPEG_TAIL, *scan, std::int64_t{0}});
  if (from > size) throw ReadOutsideFile();  // the scan header claims more than the file holds
  Bytes last = tail(reader, JPEG_TAIL);
  std::string_view after_scan = text_of(last).substr(
      static_cast<std::size_t>(from - (size - static_cast<std::int64_t>(last.size()))));
  if (after_scan.find(END_OF_IMAGE) != std::string_view::npos) return std::nullopt;

  for (auto mark : TRAILER_MARKS)
    if (contains(last, mark)) return std::nullopt;
  Bytes front = reader.read(0, std::min(size, JPEG_FRONT));
  for (auto mark : MOTION_MARKS)
    if (contains(front, mark)) return std::nullopt;

  // Filler or other data of more than 4 KiB after the end marker: scan from the scan start on,
  // each block starting one byte before the last one ended so that a split FF D9 is still seen.
  for (std::int64_t position = *scan;;) {
    std::int64_t length = std::min(SCAN_BLOCK, size - position);
    if (length <= 1) break;
    if (contains(reader.read(position, length), END_OF_IMAGE)) return std::nullopt;
    position += length - 1;
  }
  return std::string(JPEG_CUT);
}

std::optional<std::string> png_damage(const FileReader& reader) {
  // PNG: the image ends with the IEND chunk (length 0, "IEND", CRC).
  if (contains(tail(reader, 64), "IEND")) return std::nullopt;
  return std::string(PICTURE_CUT);
}

std::optional<std::string> gif_damage(const FileReader& reader) {
  // GIF89a: the data stream ends with the Trailer byte 3B.
  if (contains(tail(reader, 16), ";")) return std::nullopt;
  return std::string(PICTURE_CUT);
}

std::optional<std::string> riff_damage(const FileReader& reader) {
  // RIFF: "RIFF", ckSize(32 LE) counting everything after these 8 bytes.
  std::uint64_t declared = std::uint64_t{reader.u32le(4)} + 8;
  if (static_cast<std::uint64_t>(reader.size()) < declared) return std::string(FILE_CUT);
  return std::nullopt;
}

namespace {

enum class Boxed { movie, heif, cr3 };

// The top-level boxes of an ISO-BMFF file: a header that does not fit means the file was cut,
// unless everything a complete file needs came before it (then it is junk after the end).
std::optional<std::string> box_damage(const FileReader& reader, Boxed kind) {
  bool moov = false, mdat = false, meta = false;
  BoxWalk walk(reader);
  while (auto box = walk.next()) {
    moov = moov || box->type == "moov";
    mdat = mdat || box->type == "mdat";
    meta = meta || box->type == "meta";
  }
  // A 64-bit size that the file cuts off cannot even be read.
  if (walk.stopped() == BoxWalk::Stop::cut_size) throw ReadOutsideFile();
  bool complete = kind == Boxed::movie ? moov && mdat : meta && mdat;
  if (walk.stopped() == BoxWalk::Stop::bad_size && !complete) return std::string(FILE_CUT);
  if (kind == Boxed::movie && !moov) return std::string(NO_VIDEO_INDEX);
  if (kind == Boxed::movie && !mdat) return std::string(NO_VIDEO_DATA);
  if (kind == Boxed::heif && !meta) return std::string(NO_PICTURE_INDEX);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> movie_damage(const FileReader& reader) {
  return box_damage(reader, Boxed::movie);
}
std::optional<std::string> heif_damage(const FileReader& reader) {
  return box_damage(reader, Boxed::heif);
}
std::optional<std::string> cr3_damage(const FileReader& reader) {
  return box_damage(reader, Boxed::cr3);
}

}  // namespace sortwell
