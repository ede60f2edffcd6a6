// FileReader: the one way the media readers see a file's bytes. Every read is bounded (at most
// MAX_READ bytes) and all-or-error: it gives exactly the bytes asked for, or throws
// ReadOutsideFile / ShortRead. A reader covers a fixed range of its file, the whole file or a
// slice of it (a box's body, a chunk); reads count from the start of that range and can never
// reach past its end.
// A reader does not own what it reads: the File (or the bytes in memory) must outlive it. Over a
// File it reads at offsets and never moves a shared position, so readers on several threads may
// read one File at once.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sortwell {

class File;
using Bytes = std::vector<std::uint8_t>;

// The two errors of a FileReader: the parsers' own way of saying "not what it claims to be".
class ReaderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ReadOutsideFile : public ReaderError {
 public:
  ReadOutsideFile() : ReaderError("Read outside the file") {}
};
class ShortRead : public ReaderError {
 public:
  ShortRead() : ReaderError("Short read") {}
};

class FileReader {
 public:
  static constexpr std::int64_t MAX_READ = 16 * 1024 * 1024;

  // The whole of an open file, at the size it had when it was opened.
  explicit FileReader(const File& file);
  // Bytes in memory (tests and fuzzing).
  explicit FileReader(std::string_view memory);

  std::int64_t size() const { return size_; }
  // Where this reader's first byte lies in the whole file.
  std::int64_t origin() const { return origin_; }

  // The range [offset, offset + length) of this reader as a reader of its own; ReadOutsideFile
  // when it does not lie inside. `from` runs to the end.
  FileReader slice(std::int64_t offset, std::int64_t length) const;
  FileReader from(std::int64_t offset) const;

  // Exactly `length` bytes at `offset`, or ReadOutsideFile / ShortRead. A failing drive gives
  // the file system's error (fs::filesystem_error).
  Bytes read(std::int64_t offset, std::int64_t length) const;
  // At most `length` bytes from `offset`, fewer where the range ends first.
  Bytes read_up_to(std::int64_t offset, std::int64_t length) const;
  std::uint8_t u8(std::int64_t offset) const;
  std::uint32_t u32be(std::int64_t offset) const;
  std::uint16_t u16be(std::int64_t offset) const;
  std::uint64_t u64be(std::int64_t offset) const;
  std::uint32_t u32le(std::int64_t offset) const;
  std::uint16_t u16le(std::int64_t offset) const;
  std::uint64_t u64le(std::int64_t offset) const;

 private:
  const File* file_ = nullptr;
  std::string_view memory_;
  std::int64_t origin_ = 0;
  std::int64_t size_ = 0;
};

// Runs `function(args...)` and gives its result, or absent when the reader finds the bytes are
// not what they claim (ReadOutsideFile, ShortRead). A function that itself gives an optional is
// not wrapped twice. Anything else passes: it is a bug, for the tests and the fuzzers to see.
template <typename F, typename... Args>
auto safe(F&& function, Args&&... args) {
  using Result = std::invoke_result_t<F, Args...>;
  if constexpr (requires {
                  typename Result::value_type;
                  std::declval<Result>().has_value();
                }) {
    try {
      return Result(function(std::forward<Args>(args)...));
    } catch (const ReaderError&) {
      return Result();
    }
  } else {
    try {
      return std::optional<Result>(function(std::forward<Args>(args)...));
    } catch (const ReaderError&) {
      return std::optional<Result>();
    }
  }
}

// The four bytes of a box or chunk type as text.
inline std::string fourcc(const Bytes& bytes, std::size_t at = 0) {
  return std::string(reinterpret_cast<const char*>(bytes.data()) + at, 4);
}

// Bytes as text, for searching.
inline std::string_view text_of(const Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace sortwell
