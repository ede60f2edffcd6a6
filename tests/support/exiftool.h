// exiftool's readings of a few files, for the tests that compare the readers with it: one
// `exiftool -T` process over all the files, its tab-separated rows back by file.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace sortwell::testing {

// Whether a program of this name is on the PATH.
inline bool have_program(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard output of a shell command.
inline std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) return "";
  std::string out;
  char buffer[4096];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
    out.append(buffer, got);
  return out;
}

// Each file's values of `tags` ("CanonRaw:DateTimeOriginal", ...) as exiftool prints them, ""
// where it has none, by the path as given. Files exiftool could not read are missing.
inline std::map<std::filesystem::path, std::vector<std::string>> exiftool_values(
    const std::vector<std::filesystem::path>& files, const std::vector<std::string>& tags) {
  std::map<std::filesystem::path, std::vector<std::string>> values;
  if (files.empty()) return values;
  // exiftool names each file in its own form of the path.
  std::map<std::filesystem::path, std::filesystem::path> given;
  for (const auto& file : files) given[std::filesystem::weakly_canonical(file)] = file;
  std::string command = "exiftool -T -f -api largefilesupport=1 -FilePath";
  for (const auto& tag : tags) command += " -" + tag;
  for (const auto& file : files) command += " " + shell_quote(file.string());
  std::istringstream table(output_of(command + " 2>/dev/null"));
  for (std::string line; std::getline(table, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell == "-" ? "" : cell);
    if (cells.size() != tags.size() + 1) continue;
    auto file = given.find(std::filesystem::weakly_canonical(cells[0]));
    if (file != given.end())
      values[file->second] = std::vector<std::string>(cells.begin() + 1, cells.end());
  }
  return values;
}

}  // namespace sortwell::testing
