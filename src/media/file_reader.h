// FileReader: the one way the media readers see a file's bytes. Every read is bounded (at most
// MAX_READ bytes) and all-or-error: it gives exactly the bytes asked for, or throws
// "Read outside the file" / "Short read". The size is fixed when the reader is made.
// A reader lives for one call of one media reader; it does not own the file it reads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sortwell {

using Bytes = std::vector<std::uint8_t>;

// The two errors of a FileReader.
class ReadOutsideFile : public std::runtime_error {
 public:
  ReadOutsideFile() : std::runtime_error("Read outside the file") {}
};
class ShortRead : public std::runtime_error {
 public:
  ShortRead() : std::runtime_error("Short read") {}
};

class FileReader {
 public:
  static constexpr std::int64_t MAX_READ = 16 * 1024 * 1024;

  // Over an open file (not owned; the caller closes it). The size comes from the file's status.
  explicit FileReader(std::FILE* handle);
  // Over bytes in memory (tests and fuzzing). The bytes must outlive the reader.
  explicit FileReader(std::string_view memory);

  std::int64_t size() const { return size_; }

  // Exactly `length` bytes at `offset`, or ReadOutsideFile / ShortRead.
  Bytes read(std::int64_t offset, std::int64_t length) const;
  std::uint32_t u32be(std::int64_t offset) const;
  std::uint16_t u16be(std::int64_t offset) const;
  std::uint64_t u64be(std::int64_t offset) const;
  std::uint32_t u32le(std::int64_t offset) const;
  std::uint16_t u16le(std::int64_t offset) const;
  std::uint64_t u64le(std::int64_t offset) const;

 private:
  std::FILE* handle_ = nullptr;
  std::string_view memory_;
  std::int64_t size_ = 0;
};

// Runs `function(args...)` and gives its result, or absent when it throws anything. A function
// that itself gives an optional is not wrapped twice.
template <typename F, typename... Args>
auto safe(F&& function, Args&&... args) {
  using Result = std::invoke_result_t<F, Args...>;
  if constexpr (requires { typename Result::value_type; std::declval<Result>().has_value(); }) {
    try {
      return Result(function(std::forward<Args>(args)...));
    } catch (...) {
      return Result();
    }
  } else {
    try {
      return std::optional<Result>(function(std::forward<Args>(args)...));
    } catch (...) {
      return std::optional<Result>();
    }
  }
}

// The four bytes of a box or chunk type as text.
inline std::string fourcc(const Bytes& bytes, std::size_t at = 0) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at, 4);
}

}  // namespace sortwell
