/*
 * Writes one CSV report. The constructor creates the file and queues the byte-order mark and
 * header. `write_row` adds rows to a pending buffer, which goes to the file once it reaches 64 KB
 * or on `flush`. `close` flushes, gives up the file and forces it to the drive.
 */
#include "job/csv_writer.h"

#include <system_error>
#include <utility>

namespace sortwell {

namespace {
[[noreturn]] void fail(const char* what, const std::filesystem::path& path,
                       std::error_code error) {
  throw std::filesystem::filesystem_error(what, path, error);
}
}  // namespace

std::string csv_field(const std::string& value) {
  // Fields without a comma, quote or line break go out as they are. Others are quoted with inner
  // quotes doubled: a"b gives "a""b".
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
  try {
    file_.emplace(NewFile::create(path));
  } catch (const std::filesystem::filesystem_error& e) {
    // Rethrown with the report's own wording, keeping the path and the error code.
    fail("Cannot create report", path, e.code());
  }
  pending_ = "\xEF\xBB\xBF";
  write_row(header);
}

CsvWriter::~CsvWriter() = default;

void CsvWriter::write_row(const std::vector<std::string>& fields) {
  if (!file_) throw std::runtime_error("Report already closed: " + path_.string());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) pending_ += ',';
    pending_ += csv_field(fields[i]);
  }
  pending_ += "\r\n";
  // Handed to the system in pieces of a useful size, as a stdio buffer would.
  if (pending_.size() >= 64 * 1024) flush();
}

void CsvWriter::flush() {
  if (!file_ || pending_.empty()) return;
  try {
    file_->write(pending_.data(), pending_.size());
  } catch (const std::filesystem::filesystem_error& e) {
    fail("Cannot write report", path_, e.code());
  }
  pending_.clear();
}

void CsvWriter::close() {
  if (!file_) return;
  flush();
  // The file is taken out before finishing, so even a failed finish leaves the writer closed and
  // later rows refused.
  NewFile file = std::move(*file_);
  file_.reset();
  // Forced to the drive: a drive that misreports its free space fails only here.
  try {
    file.finish();
  } catch (const std::filesystem::filesystem_error& e) {
    fail("Cannot write report", path_, e.code());
  }
}

}  // namespace sortwell
