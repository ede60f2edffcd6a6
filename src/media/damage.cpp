#include "media/damage.h"

#include <algorithm>
#include <array>

namespace sortwell {

namespace {

// Block size of the JPEG check's full scan (the copy run's read block, 4 MiB).
constexpr std::int64_t CHUNK_SIZE = 4 * 1024 * 1024;
// JPEG marker segments followed at most before the first start of scan.
constexpr int MAX_JPEG_STEPS = 1000;
// How far from the end and from the start the JPEG check looks for an end marker and for the
// marks that phones leave when they append data after the picture.
constexpr std::int64_t JPEG_TAIL = 4096;
constexpr std::int64_t JPEG_FRONT = 131'072;
constexpr std::array<std::string_view, 4> TRAILER_MARKS = {"SEFT", "MotionPhoto_Data", "mdat",
                                                           "moov"};
constexpr std::array<std::string_view, 2> MOTION_MARKS = {"MotionPhoto", "MicroVideo"};
constexpr std::string_view END_OF_IMAGE = "\xFF\xD9";
// Top-level boxes walked at most.
constexpr int MAX_TOP_BOXES = 100'000;

std::string_view text_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool contains(const Bytes& bytes, std::string_view what) {
  return text_of(bytes).find(what) != std::string_view::npos;
}

Bytes tail(const FileReader& reader, std::int64_t length) {
  length = std::min(length, reader.size());
  return reader.read(reader.size() - length, length);
}

}  // namespace

std::optional<std::int64_t> jpeg_scan_start(const FileReader& reader) {
  // ITU-T T.81, B.1.1.2: a marker is FF and a code; FF fill bytes may precede it; RSTn (D0-D7)
  // and TEM (01) stand alone; every other segment has Lp(16), which counts itself but not the
  // marker. SOS (DA) is followed by the entropy-coded data.
  std::int64_t position = 2;
  for (int step = 0; step < MAX_JPEG_STEPS; ++step) {
    if (reader.size() - position < 4) return std::nullopt;
    Bytes marker = reader.read(position, 2);
    if (marker[0] != 0xFF) return std::nullopt;
    std::uint8_t code = marker[1];
    if (code == 0xFF) {
      position += 1;
    } else if ((code >= 0xD0 && code <= 0xD7) || code == 0x01) {
      position += 2;
    } else {
      std::int64_t length = reader.u16be(position + 2);
      if (code == 0xDA) return position + 2 + length;
      position += 2 + length;
    }
  }
  return std::nullopt;
}

std::optional<std::string> jpeg_damage(const FileReader& reader) {
  std::optional<std::int64_t> scan = jpeg_scan_start(reader);
  std::int64_t size = reader.size();
  // Only an end marker after the scan start counts: an EXIF thumbnail has its own FF D9.
  std::int64_t from = std::max({size - JPEG_TAIL, scan.value_or(0), std::int64_t{0}});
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
  if (scan) {
    for (std::int64_t position = *scan;;) {
      std::int64_t length = std::min(CHUNK_SIZE, size - position);
      if (length <= 1) break;
      if (contains(reader.read(position, length), END_OF_IMAGE)) return std::nullopt;
      position += length - 1;
    }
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

std::optional<std::string> box_damage(const FileReader& reader, std::string_view kind) {
  bool moov = false, mdat = false, meta = false;
  std::int64_t size = reader.size();
  std::int64_t position = 0;
  for (int visited = 0; visited < MAX_TOP_BOXES; ++visited) {
    if (size - position < 8) break;
    // ISO/IEC 14496-12, box header: unsigned int(32) size; unsigned int(32) type;
    // size == 1: unsigned int(64) largesize follows; size == 0: the box runs to the end.
    std::uint64_t box_size = reader.u32be(position);
    std::string type = fourcc(reader.read(position + 4, 4));
    std::uint64_t header = 8;
    if (box_size == 1) {
      box_size = reader.u64be(position + 8);
      header = 16;
    } else if (box_size == 0) {
      box_size = static_cast<std::uint64_t>(size - position);
    }
    bool complete = kind == "mp4" ? moov && mdat : meta && mdat;
    if (box_size < header || box_size > static_cast<std::uint64_t>(size - position)) {
      if (complete) return std::nullopt;  // junk after a complete file
      return std::string(FILE_CUT);
    }
    moov = moov || type == "moov";
    mdat = mdat || type == "mdat";
    meta = meta || type == "meta";
    position += static_cast<std::int64_t>(box_size);
  }
  if (kind == "mp4" && !moov) return std::string(NO_VIDEO_INDEX);
  if (kind == "mp4" && !mdat) return std::string(NO_VIDEO_DATA);
  if (kind == "heif" && !meta) return std::string(NO_PICTURE_INDEX);
  return std::nullopt;
}

}  // namespace sortwell
