#include "media/sniff.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

namespace sortwell {

std::string read_head(const std::filesystem::path& path, std::size_t length) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                       &std::fclose);
  if (!file)
    throw std::filesystem::filesystem_error("Cannot open file", path,
                                            std::error_code(errno, std::generic_category()));
  std::string head(length, '\0');
  std::size_t got = std::fread(head.data(), 1, length, file.get());
  if (got < length && std::ferror(file.get()))
    throw std::filesystem::filesystem_error("Cannot read file", path,
                                            std::error_code(errno, std::generic_category()));
  head.resize(got);
  return head;
}

// Recognises nothing yet.
Sniffed sniff(std::string_view head, std::uint64_t size) { return Sniffed{}; }

}  // namespace sortwell
