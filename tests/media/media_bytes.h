// Byte builders for media fixtures made in tests: numbers in both byte orders, ISO-BMFF boxes,
// RIFF chunks and EBML elements. Tests build a file from these and corrupt it at named offsets.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace sortwell::testing {

inline std::string be(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = bytes - 1; i >= 0; --i, value >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
  return out;
}
inline std::string le(std::uint64_t value, int bytes) {
  std::string out(static_cast<std::size_t>(bytes), '\0');
  for (int i = 0; i < bytes; ++i, value >>= 8)
    out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xFF);
  return out;
}
inline std::string be32(std::uint64_t v) {
  return be(v, 4);
}
inline std::string be64(std::uint64_t v) {
  return be(v, 8);
}
inline std::string le32(std::uint64_t v) {
  return le(v, 4);
}
inline std::string le64(std::uint64_t v) {
  return le(v, 8);
}

// An ISO-BMFF box with a 32-bit size.
inline std::string box(std::string_view type, std::string_view body) {
  return be32(8 + body.size()) + std::string(type) + std::string(body);
}
// A RIFF chunk, padded to an even size.
inline std::string chunk(std::string_view id, std::string_view data) {
  std::string out = std::string(id) + le32(data.size()) + std::string(data);
  if (data.size() % 2) out += '\0';
  return out;
}
// An EBML element: the ID bytes as given, an 8-byte size (01 and seven size bytes), the body.
inline std::string element(std::string_view id, std::string_view body) {
  return std::string(id) + "\x01" + be(body.size(), 7) + std::string(body);
}
inline std::string float64_be(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return be64(bits);
}
inline std::string float32_be(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return be32(bits);
}

}  // namespace sortwell::testing
