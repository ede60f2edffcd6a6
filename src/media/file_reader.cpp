#include "media/file_reader.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace sortwell {

FileReader::FileReader(std::FILE* handle) : handle_(handle) {
  struct stat st;
  if (::fstat(::fileno(handle), &st) != 0)
    throw std::system_error(errno, std::generic_category(), "Cannot read file status");
  size_ = static_cast<std::int64_t>(st.st_size);
}

FileReader::FileReader(std::string_view memory)
    : memory_(memory), size_(static_cast<std::int64_t>(memory.size())) {}

Bytes FileReader::read(std::int64_t offset, std::int64_t length) const {
  // Compare with what remains, never offset + length (the sum could wrap).
  if (offset < 0 || length < 0 || length > MAX_READ || offset > size_ || length > size_ - offset)
    throw ReadOutsideFile();
  Bytes out(static_cast<std::size_t>(length));
  if (length == 0) return out;
  if (!handle_) {
    std::memcpy(out.data(), memory_.data() + offset, out.size());
    return out;
  }
  if (::fseeko(handle_, offset, SEEK_SET) != 0)
    throw std::system_error(errno, std::generic_category(), "Cannot seek in file");
  std::size_t got = std::fread(out.data(), 1, out.size(), handle_);
  if (got != out.size()) {
    if (std::ferror(handle_)) {
      std::clearerr(handle_);
      throw std::system_error(errno, std::generic_category(), "Cannot read file");
    }
    throw ShortRead();
  }
  return out;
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
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[static_cast<std::size_t>(i)];
  return v;
}

}  // namespace sortwell
