// What a copy run's report page (report_page.h) shows, gathered while the run writes its report
// rows: one call per row, at the place the row is written, on the run's worker thread. The
// tally holds figures, never an entry per file: a record per top folder of the source and per
// Photos library or earlier Clean folder met in it, a count per month, per pair of folders that
// share identical files (at most MAX_FOLDER_PAIRS) and per Clean-folder folder added to (at most
// MAX_ADDED_FOLDERS), and per reason at most FIRST_ROWS rows (at most MAX_GROUPS reasons a
// report). The copy run owns it from setting up to the page.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace sortwell {

struct Sorting;

// Rows of one report with the same reason: how many, and the first of them.
struct RowGroup {
  std::string reason;
  std::uint64_t count = 0;
  std::vector<std::vector<std::string>> first_rows;  // shown texts, FIRST_ROWS at most
};

// One report's rows grouped by reason, in the order each reason first came. Reasons past the
// first MAX_GROUPS are counted together in `other`.
struct GroupedRows {
  std::vector<RowGroup> groups;
  std::uint64_t other = 0;
  std::uint64_t total() const;
  void add(const std::string& reason, std::vector<std::string> row);
};

// Why some of a folder's files are not in the Clean folder, with the report that lists them.
struct MissingReason {
  std::string report;  // "errors.csv" or "skipped.csv"
  std::string reason;
  std::uint64_t count = 0;
};

// One top folder of the source, the files directly in it, or a place met in it.
struct FolderCover {
  enum class Kind { source_files, top_folder, photos_library, earlier_clean };
  Kind kind = Kind::top_folder;
  // The run stopped before it had walked all of it.
  bool unfinished = false;
  std::string name;  // shown, relative to the source folder
  // Files by what became of them; `problems` counts files only.
  std::uint64_t kept = 0, duplicates = 0, skipped = 0, problems = 0;
  // Entries the folder listing left out (folders, mostly): never counted as files.
  std::uint64_t left_out = 0;
  // Not in the Clean folder: every problem (a folder that cannot be read too), and every photo
  // or video skipped.
  std::uint64_t missing = 0;

  // Why files are missing, and whether the folder itself was left out: absent until one of them
  // is told, since most folders have neither and a source may have fifty thousand top folders.
  struct Shortfall {
    std::vector<MissingReason> reasons;  // MAX_REASONS at most; the rest in `other_missing`
    std::uint64_t other_missing = 0;
    std::optional<std::string> left_out_whole;  // and why
  };
  std::unique_ptr<Shortfall> shortfall;

  std::uint64_t files() const { return kept + duplicates + skipped + problems; }
  const std::vector<MissingReason>& reasons() const;
  std::uint64_t other_missing() const { return shortfall ? shortfall->other_missing : 0; }
  const std::optional<std::string>& left_out_whole() const;
  Shortfall& shortfall_to_fill();
};

// Identical files in two folders of the source (or of an earlier run's source): the folder of
// the file found now and the folder of the file kept.
struct FolderPair {
  std::string found_in, kept_from;  // shown paths
  std::uint64_t files = 0, bytes = 0;
};

// This run's photos and videos in one month folder.
struct MonthSeen {
  std::uint64_t kept = 0;        // new: copied (or, in a dry run, that would be)
  std::uint64_t duplicates = 0;  // already in the Clean folder
};

// Files this run put into one folder of the Clean folder.
struct FolderAdded {
  std::uint64_t files = 0, bytes = 0;
};

class RunTally {
 public:
  static constexpr std::size_t FIRST_ROWS = 5;
  static constexpr std::size_t MAX_GROUPS = 40;
  static constexpr std::size_t MAX_REASONS = 4;
  static constexpr std::size_t MAX_PLACES = 200;
  static constexpr std::size_t MAX_FOLDER_PAIRS = 10'000;
  static constexpr std::size_t MAX_ADDED_FOLDERS = 5'000;

  // Both folders in the form the run works with (long paths).
  RunTally(std::filesystem::path source_io, std::filesystem::path destination_io);

  // How a skipped entry reached skipped.csv: a file the run looked at, or an entry (a folder,
  // mostly) that a folder's listing left out.
  enum class Entry { file, listed };

  // A Photos library or an earlier Clean folder met in the source; what lies below it is
  // counted for it as well as for its top folder.
  void place(FolderCover::Kind kind, const std::filesystem::path& folder);
  // A unique_files.csv row, and the rows that go with it in the other reports.
  void kept(const std::filesystem::path& source, const std::filesystem::path& target,
            const Sorting& sorting, std::uint64_t size);
  // A duplicates.csv row: the file found, the kept file's source as the index stores it, and
  // where the kept file lies.
  void duplicate(const std::filesystem::path& source, const std::string& kept_source,
                 const std::filesystem::path& kept, std::uint64_t size);
  void skipped(const std::filesystem::path& path, const std::string& reason, Entry entry);
  // An errors.csv row; `reason` as the run gave it, before what became of the Review copy.
  void problem(const std::filesystem::path& path, const std::string& reason, Entry entry);

  // The record of the top folder the run was in when it ended is marked unfinished: a run that
  // stopped there did not walk it all (and never reached the folders after it).
  void stopped();

  const std::filesystem::path& source() const { return source_io_; }
  const std::filesystem::path& destination() const { return destination_io_; }
  const std::deque<FolderCover>& tops() const { return tops_; }
  const std::vector<FolderCover>& places() const { return places_; }
  std::uint64_t places_not_listed() const { return places_not_listed_; }
  const std::map<std::string, MonthSeen>& months() const { return months_; }
  // The pairs, most files first (then most bytes), at most `count` of them.
  std::vector<FolderPair> top_pairs(std::size_t count) const;
  // Duplicates whose pair of folders was not kept once MAX_FOLDER_PAIRS pairs were counted.
  const FolderPair& other_pairs() const { return other_pairs_; }
  const std::map<std::string, FolderAdded>& added() const { return added_; }
  const FolderAdded& added_elsewhere() const { return added_elsewhere_; }

  const GroupedRows& problems() const { return problems_; }
  const GroupedRows& skips() const { return skips_; }
  const GroupedRows& damaged() const { return damaged_; }
  const GroupedRows& check_videos() const { return check_videos_; }
  const GroupedRows& type_warnings() const { return type_warnings_; }

 private:
  // The records a row at `path` counts in: its top folder's, then each place it lies in.
  // `is_top_itself` (when given) is set when the entry is a top folder itself.
  std::vector<FolderCover*> covers(const std::filesystem::path& path, Entry entry,
                                   bool* is_top_itself);
  FolderCover& top(const std::string& name, FolderCover::Kind kind);
  // The place of a Clean-folder file, relative to the Clean folder ("Photos/2019/2019-05/a.jpg").
  std::string stored(const std::filesystem::path& kept) const;
  void count_pair(const std::string& found_in, const std::string& kept_from, std::uint64_t size);

  std::filesystem::path source_io_, destination_io_;
  std::string source_text_;  // the source's native text, ending in the separator

  // A deque: a source of fifty thousand top folders grows it without a second copy of it all.
  std::deque<FolderCover> tops_;
  std::unordered_map<std::string, std::size_t> top_at_;  // by native name; the source's files ""
  std::optional<std::size_t> last_top_;
  std::string last_prefix_;  // the last top's native text, ending in the separator
  std::vector<FolderCover> places_;
  std::vector<std::string> place_prefixes_;
  std::uint64_t places_not_listed_ = 0;
  // The places the walk is in, outermost first, each with its native text and separator: the
  // walk goes depth first, so a place it has left is never met again.
  std::vector<std::pair<std::string, std::size_t>> open_places_;

  std::map<std::string, MonthSeen> months_;
  std::unordered_map<std::string, FolderPair> pairs_;
  FolderPair other_pairs_;
  std::map<std::string, FolderAdded> added_;
  FolderAdded added_elsewhere_;

  GroupedRows problems_, skips_, damaged_, check_videos_, type_warnings_;
};

}  // namespace sortwell
