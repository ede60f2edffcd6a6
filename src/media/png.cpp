// PNG dates (PNG specification, third edition: chunk layout 5.3; "eXIf" 11.3.3.6; "tEXt" and
// "zTXt" 11.3.3.2-3; "iTXt" 11.3.3.4 with the XMP keyword "XML:com.adobe.xmp" of the XMP
// specification part 3). ImageMagick and the tools built on it keep EXIF as a "Raw profile type
// exif" text chunk instead of "eXIf".

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "media/photo_dates.h"

namespace sortwell {

namespace {

constexpr int MAX_PNG_CHUNKS = 100'000;
// A longer text chunk is not read: XMP packets and EXIF profiles are far smaller.
constexpr std::uint32_t MAX_TEXT_BYTES = 2 * 1024 * 1024;
// A compressed text is inflated to at most this much, and at most this many EXIF profiles are
// decoded in one file (a file has one; a few kilobytes of zlib can claim megabytes each).
constexpr std::size_t MAX_INFLATED_BYTES = 4 * 1024 * 1024;
constexpr int MAX_RAW_PROFILES = 2;
constexpr std::size_t INFLATE_STEP = 65'536;
constexpr std::string_view XMP_KEYWORD = "XML:com.adobe.xmp";
constexpr std::string_view RAW_EXIF_KEYWORD = "Raw profile type exif";

// Up to `limit` bytes of the zlib stream (RFC 1950) in `compressed`; absent when zlib finds the
// stream broken before giving anything.
std::optional<std::string> inflated(std::string_view compressed, std::size_t limit) {
  z_stream stream;
  std::memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK && out.size() < limit) {
    std::size_t done = out.size();
    out.resize(std::min(limit, done + INFLATE_STEP));
    stream.next_out = reinterpret_cast<Bytef*>(out.data() + done);
    stream.avail_out = static_cast<uInt>(out.size() - done);
    status = inflate(&stream, Z_NO_FLUSH);
    out.resize(out.size() - stream.avail_out);
    if (status == Z_BUF_ERROR && stream.avail_in == 0) break;  // the stream is cut short
  }
  inflateEnd(&stream);
  if (out.empty() && status != Z_STREAM_END) return std::nullopt;
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "Raw profile" text as ImageMagick writes it: a line break, the profile's name, a line break,
// its length in bytes (decimal, led by spaces), a line break (CR LF from some writers), then the
// bytes as hex digits in lines of 72. The bytes up to that length, or up to the first character
// that is neither a hex digit nor white space; absent when the three lines are not there.
std::optional<std::string> raw_profile(std::string_view text) {
  std::size_t at = 0;
  for (int line = 0; line < 3; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return std::nullopt;
    ++at;
  }
  std::string_view size_line = text.substr(0, at - 1);
  size_line = size_line.substr(size_line.rfind('\n') + 1);
  std::size_t length = 0;
  for (char c : size_line) {
    if (c == ' ' || c == '\r') continue;
    if (c < '0' || c > '9' || length > text.size()) return std::nullopt;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  std::string bytes;
  int high = -1;
  for (; at < text.size() && bytes.size() < length; ++at) {
    char c = text[at];
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    int value = hex_value(c);
    if (value < 0) break;
    if (high < 0) {
      high = value;
    } else {
      bytes += static_cast<char>(high * 16 + value);
      high = -1;
    }
  }
  return bytes;
}

// The date of an EXIF "Raw profile" in a "tEXt" or "zTXt" chunk's data (keyword, zero byte,
// then for "zTXt" a compression method of 0 and a zlib stream, for "tEXt" the text itself).
std::optional<FoundDate> raw_profile_date(const Bytes& data, bool compressed) {
  std::string_view chunk = text_of(data).substr(RAW_EXIF_KEYWORD.size() + 1);
  std::optional<std::string> text;
  if (!compressed) {
    text = std::string(chunk);
  } else if (!chunk.empty() && chunk[0] == 0) {
    text = inflated(chunk.substr(1), MAX_INFLATED_BYTES);
  }
  if (!text) return std::nullopt;
  std::optional<std::string> profile = raw_profile(*text);
  if (!profile) return std::nullopt;
  FileReader block(*profile);
  return safe(exif_block_date, block, 0);
}

// Whether the chunk data begins with the keyword and its zero byte.
bool has_keyword(const Bytes& data, std::string_view keyword) {
  return data.size() > keyword.size() && begins_with(data, keyword) && data[keyword.size()] == 0;
}

}  // namespace

// Chunk: Length (4 bytes, big-endian, data only), Chunk Type (4), Chunk Data, CRC (4, not
// checked). An EXIF date ("eXIf", or a "Raw profile type exif" text) wins over XMP, the first
// in file order; of several XMP chunks the last one counts. Chunks after "IEND" are not part of
// the image and are not read.
std::optional<FoundDate> png_date(const FileReader& reader) {
  std::optional<Bytes> xmp;
  int profiles = 0;
  std::int64_t position = 8;  // after the PNG signature
  for (int chunk = 0; chunk < MAX_PNG_CHUNKS; ++chunk) {
    if (reader.size() - position < 8) break;
    std::uint32_t length = reader.u32be(position);
    std::string type = fourcc(reader.read(position + 4, 4));
    std::int64_t data = position + 8;
    if (type == "eXIf") {
      // A damaged EXIF block gives no date here; the walk goes on.
      if (auto found = safe(exif_block_date, reader, data))
        return in_block(std::move(found), "the eXIf chunk");
    } else if (type == "iTXt" && length < MAX_TEXT_BYTES) {
      Bytes text = reader.read(data, length);
      if (begins_with(text, XMP_KEYWORD)) xmp = std::move(text);
    } else if ((type == "tEXt" || type == "zTXt") && length < MAX_TEXT_BYTES &&
               profiles < MAX_RAW_PROFILES &&
               has_keyword(reader.read_up_to(
                               data, std::min<std::int64_t>(length, RAW_EXIF_KEYWORD.size() + 1)),
                           RAW_EXIF_KEYWORD)) {
      // Only the keyword of other text chunks is read.
      ++profiles;
      if (auto found = raw_profile_date(reader.read(data, length), type == "zTXt"))
        return in_block(std::move(found), "a \"Raw profile type exif\" " + type + " chunk");
    } else if (type == "IEND") {
      break;
    }
    position = data + length + 4;
  }
  return in_block(xmp_date(xmp), "the last iTXt XMP chunk");
}

}  // namespace sortwell
