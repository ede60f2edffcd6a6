// Small builders for hand-made media files: TIFF/EXIF blocks, JPEG segments, PNG and WebP
// chunks and ISO-BMFF boxes. Tests build only the structure a case needs and read it back
// through a FileReader over memory; each builder returns the file's bytes as a string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sortwell::testing {

inline std::string be16(std::uint32_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be32(std::uint32_t v) {
  return be16(v >> 16) + be16(v & 0xFFFF);
}
inline std::string le16(std::uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
inline std::string le32(std::uint32_t v) {
  return le16(v & 0xFFFF) + le16(v >> 16);
}

// One IFD entry as the test wants it: tag, field type, count and the bytes of the value.
// Values of more than four bytes go to the data area after the IFDs.
struct Tag {
  std::uint16_t tag;
  std::uint16_t type;
  std::string value;  // for ASCII, the text with its zero byte when the test wants one
};

inline Tag ascii(std::uint16_t tag, std::string_view text) {
  return Tag{tag, 2, std::string(text) + '\0'};
}

constexpr std::uint16_t DATE_TIME = 306;
constexpr std::uint16_t DATE_TIME_ORIGINAL = 36867;
constexpr std::uint16_t DATE_TIME_DIGITIZED = 36868;

enum class Order { big, little };

// A TIFF structure (TIFF 6.0): header, IFD0, then an Exif IFD when `exif` is not empty (IFD0
// gets tag 34665 pointing at it), then the long values. Offsets count from the header.
inline std::string tiff(std::vector<Tag> ifd0, std::vector<Tag> exif = {},
                        Order order = Order::big) {
  bool big = order == Order::big;
  auto u16 = [big](std::uint32_t v) { return big ? be16(v) : le16(v); };
  auto u32 = [big](std::uint32_t v) { return big ? be32(v) : le32(v); };
  if (!exif.empty()) ifd0.push_back(Tag{34665, 4, ""});
  auto ifd_size = [](const std::vector<Tag>& tags) {
    return static_cast<std::uint32_t>(2 + 12 * tags.size() + 4);
  };
  std::uint32_t ifd0_at = 8;
  std::uint32_t exif_at = ifd0_at + ifd_size(ifd0);
  std::uint32_t data_at = exif_at + (exif.empty() ? 0 : ifd_size(exif));
  std::string data;
  auto ifd = [&](const std::vector<Tag>& tags) {
    std::string out = u16(static_cast<std::uint32_t>(tags.size()));
    for (const Tag& t : tags) {
      out += u16(t.tag) + u16(t.type);
      if (t.tag == 34665) {
        out += u32(1) + u32(exif_at);
        continue;
      }
      out += u32(static_cast<std::uint32_t>(t.value.size()));
      if (t.value.size() <= 4) {
        out += t.value + std::string(4 - t.value.size(), '\0');
      } else {
        out += u32(data_at + static_cast<std::uint32_t>(data.size()));
        data += t.value;
      }
    }
    return out + u32(0);
  };
  std::string out = (big ? std::string("MM") : std::string("II")) + u16(42) + u32(ifd0_at);
  out += ifd(ifd0);
  if (!exif.empty()) out += ifd(exif);
  return out + data;
}

// JPEG: SOI, the segments, then SOS and EOI.
inline std::string segment(std::uint8_t marker, std::string_view payload) {
  return std::string{'\xFF', static_cast<char>(marker)} +
         be16(static_cast<std::uint32_t>(payload.size() + 2)) + std::string(payload);
}
inline std::string jpeg(const std::vector<std::string>& segments) {
  std::string out = "\xFF\xD8";
  for (const auto& s : segments) out += s;
  return out + segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6)) + "\xFF\xD9";
}
inline std::string exif_app1(std::string_view tiff_block) {
  return segment(0xE1, std::string("Exif\0\0", 6) + std::string(tiff_block));
}
inline std::string xmp_app1(std::string_view packet) {
  return segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(packet));
}

// A small, whole JPEG without a date; `tag` makes its contents its own.
inline std::string undated_jpeg(std::string_view tag) { return jpeg({segment(0xFE, tag)}); }
// The same, dated inside by DateTimeOriginal ("YYYY:MM:DD HH:MM:SS").
inline std::string dated_jpeg(std::string_view date) {
  return jpeg({exif_app1(tiff({}, {ascii(DATE_TIME_ORIGINAL, date)}))});
}

// An XMP packet with the given properties as attributes of one rdf:Description.
inline std::string xmp_packet(std::string_view attributes) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description " +
         std::string(attributes) + "/></rdf:RDF></x:xmpmeta>";
}

// PNG: signature, IHDR, the chunks given, and no IEND unless the test adds one (CRCs are zero;
// readers never check them).
inline std::string png_chunk(std::string_view type, std::string_view data) {
  return be32(static_cast<std::uint32_t>(data.size())) + std::string(type) + std::string(data) +
         be32(0);
}
inline std::string png(const std::vector<std::string>& chunks) {
  std::string out = "\x89PNG\r\n\x1A\n" + png_chunk("IHDR", std::string(13, '\x01'));
  for (const auto& c : chunks) out += c;
  return out;
}
inline std::string xmp_itxt(std::string_view packet) {
  return png_chunk("iTXt", std::string("XML:com.adobe.xmp\0\0\0\0\0", 22) + std::string(packet));
}

// WebP: RIFF header and the chunks given, each padded to an even size.
inline std::string webp_chunk(std::string_view type, std::string_view data) {
  std::string out =
      std::string(type) + le32(static_cast<std::uint32_t>(data.size())) + std::string(data);
  if (data.size() % 2) out += '\0';
  return out;
}
inline std::string webp(const std::vector<std::string>& chunks) {
  std::string body = "WEBP";
  for (const auto& c : chunks) body += c;
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// ISO-BMFF (ISO/IEC 14496-12): a box, and a full box with version and zero flags.
inline std::string box(std::string_view type, std::string_view body) {
  return be32(static_cast<std::uint32_t>(body.size() + 8)) + std::string(type) + std::string(body);
}
inline std::string full_box(std::string_view type, std::uint8_t version, std::string_view body) {
  return box(type, std::string{static_cast<char>(version), '\0', '\0', '\0'} + std::string(body));
}

}  // namespace sortwell::testing
