// One CSV report file: UTF-8 with a byte-order mark, comma-separated, CRLF line ends, fields
// quoted only where needed with inner quotes doubled. Rows are buffered until `flush`, which
// the job calls at the moments its reports must reach the disk. Owned by one job's thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace sortwell {

class CsvWriter {
 public:
  // Creates the file (refusing to replace one) and writes the header row.
  CsvWriter(const std::filesystem::path& path, const std::vector<std::string>& header);
  ~CsvWriter();
  CsvWriter(const CsvWriter&) = delete;
  CsvWriter& operator=(const CsvWriter&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write_row(const std::vector<std::string>& fields);
  void flush();
  // Flushes and closes; throws on a failed write. Further rows are refused.
  void close();

 private:
  std::filesystem::path path_;
  std::optional<NewFile> file_;
  // Rows written since the last flush.
  std::string pending_;
};

// One field as it appears in the file.
std::string csv_field(const std::string& value);

}  // namespace sortwell
