#include "job/csv_writer.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace sortwell {

namespace {
[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
  throw std::filesystem::filesystem_error(what, path,
                                          std::error_code(errno, std::generic_category()));
}
}  // namespace

std::string csv_field(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

CsvWriter::CsvWriter(const std::filesystem::path& path, const std::vector<std::string>& header)
    : path_(path) {
  file_ = std::fopen(path.c_str(), "wbx");
  if (!file_) fail("Cannot create report", path);
  std::fputs("\xEF\xBB\xBF", file_);
  write_row(header);
}

CsvWriter::~CsvWriter() {
  if (file_) std::fclose(file_);
}

void CsvWriter::write_row(const std::vector<std::string>& fields) {
  if (!file_) throw std::runtime_error("Report already closed: " + path_.string());
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += csv_field(fields[i]);
  }
  line += "\r\n";
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size())
    fail("Cannot write report", path_);
}

void CsvWriter::flush() {
  if (file_ && std::fflush(file_) != 0) fail("Cannot write report", path_);
}

void CsvWriter::close() {
  if (!file_) return;
  std::FILE* f = std::exchange(file_, nullptr);
  // Forced to the drive: a drive that misreports its free space fails only here.
  int error = 0;
  if (std::fflush(f) != 0 || ::fsync(::fileno(f)) != 0) error = errno;
  if (std::fclose(f) != 0 && error == 0) error = errno;
  if (error)
    throw std::filesystem::filesystem_error("Cannot write report", path_,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace sortwell
