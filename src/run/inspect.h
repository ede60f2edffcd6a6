// `inspect`: what a copy run would decide for single files, and why, without copying or writing
// anything. It takes each file through the copy run's own stages (the walk's pairing of its
// folder, leave-out, fingerprint, sorting, free names), so its answers are the run's. With a
// Clean folder it reads that folder's index (read-only) to say whether a file is kept there
// already, and the names it would get there; without one, names are as in an empty Clean
// folder. Runs on the caller's thread; opens each file once and its sidecars to read their date.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sortwell {

// The answers for one file. Texts are as people read them; absent where a file has no answer.
struct Inspection {
  std::string path;                     // as shown
  std::optional<std::string> error;     // the file could not be read: nothing else is known
  std::optional<std::string> left_out;  // why a run would leave it out (skipped.csv's reason)
  std::uint64_t size = 0;
  std::string md5, sha256;
  std::string real_type;            // the format its contents show ("jpeg"), or "unknown"
  std::string name_type;            // the category its name says ("Photos")
  bool name_agrees = true;          // the contents are what the name says
  std::optional<std::string> date;  // "%Y-%m-%d %H:%M:%S"
  std::string date_from;            // unique_files.csv's date_from: "inside file", "none", ...
  std::string date_detail;          // where exactly, or why there is none
  std::string category;             // unique_files.csv's category
  std::string folder;               // where it would go: under the Clean folder, or relative
  std::string name;                 // the name it would get there
  std::vector<std::string> signs;   // sorting signs and notes, as the status column gives them
  std::optional<std::string> live_photo_partner;
  std::vector<std::string> sidecars;  // the sidecars that travel with it
  std::optional<std::string> sidecar_of;
  std::optional<double> length;        // a video's length in seconds
  std::optional<std::string> damage;   // the damage check's reason; absent: looks complete
  std::optional<std::string> kept_as;  // with a Clean folder: where its kept copy lies
};

// Thrown when the Clean folder's index cannot be read (in use, damaged, not a Clean folder).
class CleanUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Inspector {
 public:
  // `clean`: the Clean folder to compare with, or absent.
  explicit Inspector(const std::optional<std::filesystem::path>& clean);
  ~Inspector();
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // Never throws for a file: what goes wrong is its `error`.
  Inspection inspect(const std::filesystem::path& path);

  // For an archive that a copy run reads as a folder (a Takeout export's; any zip or tar with
  // OpenArchives::every): the answers for each of its entries, folder by folder, paired and
  // dated as a run pairs and dates them (by the sidecars of every part of its export); each
  // entry read into a temporary file of the system's, removed at once. Empty for any other
  // file. An entry that cannot be read has its `error`; an archive that ends early, one more
  // answer for the archive itself, with the reason.
  std::vector<Inspection> inspect_archive(const std::filesystem::path& path);

  struct State;  // inspect.cpp
 private:
  std::unique_ptr<State> state_;
};

// The inspection as lines of text for people, and as one line of JSON.
std::vector<std::string> inspection_lines(const Inspection& inspection);
std::string inspection_json(const Inspection& inspection);

}  // namespace sortwell
