// What must hold of a Clean folder after any run, however the run before it ended: every kept
// file has its index row and every row its file with the row's contents, no contents are kept
// twice, no temporary file is left, and both databases pass SQLite's integrity check. For the
// tests that break runs on purpose.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace sortwell::testing {

struct CleanState {
  // SHA-256 of every kept file's contents (read now) to the kept files that have it, relative
  // to the Clean folder.
  std::map<std::string, std::vector<std::string>> kept;
  // Everything found wrong, one sentence each; empty when all holds.
  std::vector<std::string> problems;
};

CleanState check_clean_folder(const std::filesystem::path& clean);

// SHA-256 of a file's contents.
std::string sha256_of(const std::filesystem::path& path);

}  // namespace sortwell::testing
