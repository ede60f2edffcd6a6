#include "job/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/clock.h"
#include "base/names.h"
#include "base/os.h"
#include "base/text.h"

namespace sortwell {

std::string new_run_id(std::time_t started) {
  return local_time_text(started, "%Y%m%d_%H%M%S") + "_" + uuid_hex().substr(0, 6);
}

void write_report_file(const std::filesystem::path& path, std::string_view text) {
  auto fail = [&](int error) {
    throw std::filesystem::filesystem_error("Cannot write " + display_name(path), path,
                                            std::error_code(error, std::generic_category()));
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail(errno);
  for (std::size_t written = 0; written < text.size();) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      ::close(fd);
      fail(error);
    }
    written += static_cast<std::size_t>(n);
  }
  // A drive that misreports its free space says so only when the data is forced out.
  if (::fsync(fd) != 0) {
    int error = errno;
    ::close(fd);
    fail(error);
  }
  if (::close(fd) != 0) fail(errno);
}

void write_summary(const std::filesystem::path& folder, const std::vector<std::string>& lines) {
  const char* line_end = CURRENT_OS == Os::windows ? "\r\n" : "\n";
  std::string text = "\xEF\xBB\xBF";
  for (const auto& line : lines) text += line + line_end;
  write_report_file(folder / "summary.txt", text);
}

}  // namespace sortwell
