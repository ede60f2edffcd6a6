// The state one copy run shares between its walk (copy_run.cpp) and its per-file decision
// (process.cpp): counters and tallies, reports, database connections, the meter. Private to
// the run; lives on the run's worker thread from setting up to closing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/text.h"
#include "job/csv_writer.h"
#include "job/events.h"
#include "job/meter.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "source/earlier_clean.h"
#include "source/photos_library.h"
#include "source/source_filter.h"
#include "store/fingerprint_memory.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

constexpr double PROGRESS_INTERVAL = 0.5;
constexpr std::uint64_t FREE_SPACE_MARGIN = 524'288'000;  // 500 MiB

// Kinds that are not plain categories, and their folders.
inline constexpr const char* EDITED = "My edited videos";
inline constexpr const char* SCREENSHOTS = "Not from my camera/Screenshots";
inline constexpr const char* FILMS_TV = "Not from my camera/Films and TV";
inline constexpr const char* UMBRELLA = "Not from my camera";
inline constexpr const char* CLIP_LABEL = "Photos (Live Photo clip)";

// What the walk passes to `process` through `handle_file`.
struct FileOptions {
  // Set for a possible Live Photo clip: where its photo's kept copy is (absent: not kept).
  std::optional<std::optional<fs::path>> clip_of;
  std::optional<std::string> clip_suffix;
  bool fresh = false;
  std::optional<std::string> shown_name;
  bool trashed = false;
};

struct Counts {
  std::uint64_t checked = 0, unique = 0, duplicates = 0, skipped = 0, problems = 0;
};

struct Tallies {
  std::uint64_t bytes = 0, dated_inside = 0, dated_name = 0, undated = 0, live_clips = 0,
                type_fixed = 0, type_warnings = 0, damaged = 0, total_files = 0, films_tv = 0,
                check_videos = 0, screenshots = 0, edited = 0, from_clean = 0, from_clean_bytes = 0,
                duplicate_bytes = 0;
  LibraryTallies libraries;
};

enum class FoundBy { memory, clean, read };

class CopyRun {
 public:
  CopyRun(const fs::path& source, const fs::path& destination, RunMode mode, EventQueue& events,
          const StopFlag& stop, Reread reread);

  // The whole job; never throws.
  void run();

  // The run's operations, shared with the per-file decision.
  void notify(const std::string& text);
  void flush_reports();
  void progress(bool force);
  void check_drives(std::uint64_t needed);
  void skip(const fs::path& path, const std::string& reason);
  void problem(const fs::path& path, const std::string& reason, bool copy_to_review = true);
  void folder_problem(const fs::path& path, const std::string& reason);
  void walk_error(const fs::filesystem_error& error);
  std::optional<fs::path> handle_file(const fs::path& path, const FileOptions& options);
  void tick(std::uint64_t files, std::uint64_t bytes);

  // The per-file decision (process.cpp).
  std::optional<fs::path> process(const fs::path& path, FileOptions options);
  std::pair<Fingerprint, FoundBy> fingerprint_for(const fs::path& path, const FileStatus& status,
                                                  bool fresh);
  bool kept_copy_ok(const KeptRow& row, const Fingerprint& expected);
  bool taken_in_dry_run(const fs::path& candidate);
  bool is_taken(const fs::path& candidate);

 private:
  void set_up();
  void walk();
  void walk_folder(const fs::path& folder, std::vector<fs::path>& pending);
  void close(std::vector<std::string>& cleanup_problems, std::uint64_t& kept_total);
  std::vector<std::string> summary_lines(const std::vector<std::string>& cleanup_problems,
                                         std::uint64_t kept_total);

 public:
  // Arguments.
  fs::path source;
  fs::path destination;
  bool dry_run;
  EventQueue& events;
  const StopFlag& stop;
  bool reread;

  // State.
  Counts counts;
  Tallies extra;
  std::string current;
  // The size `process` read for the file in hand, so the meter need not ask again.
  std::optional<std::uint64_t> size_in_hand;
  double last = 0;
  std::string started;
  double clock;
  std::string run_id;
  std::string mode_name;
  fs::path source_io, destination_io, staging, report_root, report_folder;
  bool report_folder_made = false;
  std::string result = "RUN FAILED";

  std::unique_ptr<CsvWriter> unique_report, duplicates_report, errors_report, skipped_report,
      damaged_report, videos_report;
  std::vector<CsvWriter*> handles;
  Meter meter;

  std::optional<fs::path> dry_run_folder;
  std::unique_ptr<Database> memory_db;
  std::unique_ptr<FingerprintMemory> memory;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> memory_reused;  // kept past closing
  std::unique_ptr<Database> index_db;
  std::unique_ptr<KeptIndex> index;

  std::vector<EarlierClean> earlier_cleans;
  PhotoLibraries library_names;
  LibraryMemory known_libraries;
  bool hinted = false;
};

}  // namespace sortwell
