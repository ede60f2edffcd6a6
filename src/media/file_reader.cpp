/*
 * Every method below ends in `read`, which checks the request against this reader's range and then
 * takes the bytes either from memory or from the File at `origin_ + offset`. `slice` and `from`
 * only copy the reader with a shifted origin and a smaller size, so nested slices keep counting
 * from the whole file. The number helpers read a fixed count of bytes and join them big- or
 * little-endian.
 */
#include "media/file_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"

namespace sortwell {

// The size is taken once, here; bytes the file gains later stay outside the range.
FileReader::FileReader(const File& file)
    : file_(&file), size_(static_cast<std::int64_t>(file.status().size)) {}

FileReader::FileReader(std::string_view memory)
    : memory_(memory), size_(static_cast<std::int64_t>(memory.size())) {}

FileReader FileReader::slice(std::int64_t offset, std::int64_t length) const {
  // Compare with what remains, never offset + length (the sum could wrap).
  if (offset < 0 || length < 0 || offset > size_ || length > size_ - offset)
    throw ReadOutsideFile();
  // The copy shares the same File or memory. Origins add up: slice(100, 50) of a reader at origin
  // 20 gives origin 120 and size 50.
  FileReader part = *this;
  part.origin_ = origin_ + offset;
  part.size_ = length;
  return part;
}

FileReader FileReader::from(std::int64_t offset) const {
  if (offset < 0 || offset > size_) throw ReadOutsideFile();
  return slice(offset, size_ - offset);
}

Bytes FileReader::read(std::int64_t offset, std::int64_t length) const {
  // Same wrap-free check as `slice`; MAX_READ also caps the buffer allocated next.
  if (offset < 0 || length < 0 || length > MAX_READ || offset > size_ || length > size_ - offset)
    throw ReadOutsideFile();
  Bytes out(static_cast<std::size_t>(length));
  // A zero-length read never touches the file or the memory.
  if (length == 0) return out;
  if (!file_) {
    std::memcpy(out.data(), memory_.data() + origin_ + offset, out.size());
    return out;
  }
  // A file that shrank since it was opened returns fewer bytes, which throws ShortRead.
  if (file_->read_at(origin_ + offset, out.data(), out.size()) != out.size()) throw ShortRead();
  return out;
}

Bytes FileReader::read_up_to(std::int64_t offset, std::int64_t length) const {
  if (offset < 0 || offset > size_) throw ReadOutsideFile();
  // The length is clipped to what remains, so an offset equal to the size gives no bytes.
  return read(offset, std::min(length, size_ - offset));
}

std::uint8_t FileReader::u8(std::int64_t offset) const {
  return read(offset, 1)[0];
}

std::uint32_t FileReader::u32be(std::int64_t offset) const {
  Bytes b = read(offset, 4);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         b[3];
}

std::uint16_t FileReader::u16be(std::int64_t offset) const {
  Bytes b = read(offset, 2);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

std::uint64_t FileReader::u64be(std::int64_t offset) const {
  Bytes b = read(offset, 8);
  std::uint64_t v = 0;
  for (auto byte : b) v = (v << 8) | byte;
  return v;
}

std::uint32_t FileReader::u32le(std::int64_t offset) const {
  Bytes b = read(offset, 4);
  return (std::uint32_t{b[3]} << 24) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[1]} << 8) |
         b[0];
}

std::uint16_t FileReader::u16le(std::int64_t offset) const {
  Bytes b = read(offset, 2);
  return static_cast<std::uint16_t>((b[1] << 8) | b[0]);
}

std::uint64_t FileReader::u64le(std::int64_t offset) const {
  Bytes b = read(offset, 8);
  std::uint64_t v = 0;
  // Going from b[7] down to b[0] makes the last byte the most significant.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
  return v;
}

}  // namespace sortwell
