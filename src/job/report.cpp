#include "job/report.h"

#include <system_error>

#include "base/clock.h"
#include "base/names.h"
#include "base/os.h"
#include "base/text.h"
#include "platform/file.h"

namespace sortwell {

std::string new_run_id(std::time_t started) {
  return local_time_text(started, "%Y%m%d_%H%M%S") + "_" + uuid_hex().substr(0, 6);
}

void write_report_file(const std::filesystem::path& path, std::string_view text) {
  auto fail = [&](std::error_code error) {
    throw std::filesystem::filesystem_error("Cannot write " + display_name(path), path, error);
  };
  // Written anew: an earlier file of the name (a page written before the run ended) goes first;
  // a folder of the name is not a report and stays.
  std::error_code error;
  if (std::filesystem::is_directory(std::filesystem::symlink_status(path, error)))
    fail(std::make_error_code(std::errc::is_a_directory));
  std::filesystem::remove(path, error);
  if (error) fail(error);
  try {
    NewFile file = NewFile::create(path);
    file.write(text.data(), text.size());
    // A drive that misreports its free space says so only when the data is forced out.
    file.finish();
  } catch (const std::filesystem::filesystem_error& e) {
    fail(e.code());
  }
}

std::vector<std::string> Summary::lines() const {
  std::vector<std::string> all = head;
  all.insert(all.end(), outcome.begin(), outcome.end());
  return all;
}

void write_summary(const std::filesystem::path& folder, const Summary& summary) {
  const char* line_end = CURRENT_OS == Os::windows ? "\r\n" : "\n";
  std::string text = "\xEF\xBB\xBF";
  for (const auto& line : summary.lines()) text += line + line_end;
  write_report_file(folder / "summary.txt", text);
}

}  // namespace sortwell
