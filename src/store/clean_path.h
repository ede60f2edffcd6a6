// Where a kept file lies, as the index stores it: its names below the Clean folder joined by
// "/" (readable UTF-8), so that a Clean folder can move; rows written before Clean folders
// could move hold the file's full path instead. Every job turns stored places into places on
// the drive, and back, through this one type.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace sortwell {

// The category folders, in the order the rule for full paths looks for them; with "Review"
// they mark where a place begins inside a full path.
inline constexpr const char* CATEGORY_FOLDERS[] = {
    "Photos", "Videos", "My edited videos", "Not from my camera", "Music", "Documents", "Other"};

class CleanPath {
 public:
  explicit CleanPath(std::string stored) : stored_(std::move(stored)) {}

  // The place of `target` in the Clean folder `clean_io` (both in the long form the drive
  // is opened by); a target outside it is stored as its full path.
  static CleanPath of(const std::filesystem::path& clean_io, const std::filesystem::path& target);

  const std::string& stored() const { return stored_; }

  // Where the file lies: below `clean_io`; a stored full path is taken from its first
  // category folder (or "Review") on, below `clean_io`, when a file is there (the Clean folder
  // was moved), and as it stands otherwise.
  std::filesystem::path on_drive(const std::filesystem::path& clean_io) const;

  // The file's names below `clean_io` joined by "/"; absent when it lies outside.
  std::optional<std::string> inside(const std::filesystem::path& clean_io) const;

  // The same from the text alone, for a Clean folder of any system (either separator): a
  // relative place as it is, a full path from its first category folder (or "Review") on.
  // Absent when there is none.
  std::optional<std::string> by_text() const;

 private:
  std::string stored_;
};

}  // namespace sortwell
