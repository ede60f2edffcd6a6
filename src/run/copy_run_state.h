// The state of one copy run and its stages, shared by the files of the run: its frame
// (copy_run.cpp: setting up, the walk, the run's operations), its per-file decision (process.cpp:
// fingerprint, decide, sort), its placing (place.cpp), what it tells (run_telling.cpp) and its
// closing (run_end.cpp). Private to the run; lives on the run's worker thread from setting up to
// closing.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "job/csv_writer.h"
#include "job/events.h"
#include "job/meter.h"
#include "job/report.h"
#include "media/date.h"
#include "media/formats.h"
#include "media/sidecar_dates.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "run/files_ahead.h"
#include "run/kinds.h"
#include "run/run_tally.h"
#include "run/walk.h"
#include "source/earlier_clean.h"
#include "source/photos_library.h"
#include "store/fingerprint_memory.h"
#include "store/kept_index.h"
#include "store/kept_table.h"
#include "store/placement.h"

namespace sortwell {

namespace fs = std::filesystem;

constexpr double PROGRESS_INTERVAL = 0.5;
// How often, at most, the drives are looked at while all goes well (a failed read or listing
// looks at once): whether the source and the Clean folder are still there, and the free space.
constexpr double DRIVE_CHECK_INTERVAL = 1.0;
// The most files a run holds open at once: the files ahead, the sources of one group of copies
// (held open until their copies are placed, so that a copy that fails its check is read again
// from the file that was copied), and a margin for the file in hand, its sidecars, the databases,
// the reports and the walk's listings. The run asks the system for this many as it starts.
constexpr std::size_t MOST_OPEN_FILES = AHEAD_FILES + CopyGroup::MAX_FILES + 64;

struct Counts {
  std::uint64_t checked = 0, unique = 0, duplicates = 0, skipped = 0, problems = 0;
};

struct Tallies {
  std::uint64_t bytes = 0, dated_inside = 0, dated_name = 0, dated_sidecar = 0, undated = 0,
                live_clips = 0, type_fixed = 0, type_warnings = 0, damaged = 0, total_files = 0,
                films_tv = 0, check_videos = 0, screenshots = 0, edited = 0, from_clean = 0,
                from_clean_bytes = 0, duplicate_bytes = 0, reused_files = 0, reused_bytes = 0,
                found_again = 0;
  LibraryTallies libraries;
};

// The six CSV reports of a copy run, in the order they are opened.
struct CopyReports {
  std::unique_ptr<CsvWriter> unique, duplicates, errors, skipped, damaged, videos;
  std::vector<CsvWriter*> all() const {
    return {unique.get(),  duplicates.get(), errors.get(),
            skipped.get(), damaged.get(),    videos.get()};
  }
};

// What became of a photo or video that has sidecars, for the sidecars handled after it.
struct SidecarOwner {
  std::string source;            // the photo's shown path
  std::optional<fs::path> kept;  // its copy in the Clean folder (a dry run: its reserved name)
  bool duplicate = false;        // it was already in the Clean folder
};

// For an archive's entry: the date the sidecar of that name (a Takeout JSON or an .xmp), in the
// entry's folder of its export, gives it (the sidecar may lie in another part of the export).
using EntrySidecarDate = std::function<SidecarDate(const std::string& sidecar_name)>;

// One file in the decision: what `process` is given and learns on its way.
struct FileInHand {
  const FileStep& step;
  Prepared& prepared;
  std::string displayed;                // the name people know the file by, as shown
  std::string own_name;                 // the same, raw: the kept copy's name is made of it
  bool trashed = false;                 // in a Photos library's Recently Deleted
  std::optional<fs::path> photo_kept;   // for a clip: where its photo's kept copy is
  const SidecarOwner* owner = nullptr;  // for a sidecar whose photo was copied or is a duplicate
  std::optional<SidecarOwner> became;   // set by `process`: what became of this file
  EntrySidecarDate sidecar_date = nullptr;  // for an archive's entry
};

// Where a new file goes and why.
struct Sorting {
  Kind kind = Kind::other;
  std::string new_name;
  std::string label;
  std::vector<std::string> notes;
  std::optional<Date> date;
  std::optional<DateSource> date_from;
  // Where inside the file the date was found (empty when its reader names no place), which
  // sidecar gave it, or why none did.
  std::string date_detail;
  std::optional<double> length;
  std::optional<std::string> damage;
  std::string check_reason;
  bool is_clip = false;
  bool type_fixed = false;
  std::optional<std::string> type_warning;  // the note that says the contents differ
};

// Opens a sidecar of the file in hand to read its date; null when it cannot be opened.
using SidecarOpener = std::function<std::shared_ptr<const File>(const fs::path& path)>;

// The stages that decide without the run's own state, shared by the copy run and `inspect`.
// Why the file is left out, or absent (also gives what its first bytes say it is); throws the
// open error of a file that could not be opened.
std::optional<std::string> left_out_reason(const FileInHand& file, Sniffed& sniffed);
// Kind, name, date, damage and special folder of a new file.
Sorting sort_file(const FileInHand& file, const FileReader& contents, const Sniffed& sniffed,
                  const Fingerprint& found, std::vector<std::string> notes,
                  const SidecarOpener& open_sidecar);
// The name a sidecar takes beside its photo's kept copy: the kept stem and the sidecar's ending.
std::string sidecar_name(const FileInHand& file);
// The folder and name a new file is wanted under, before any "_N" is added.
std::pair<fs::path, std::string> wanted_place(const FileInHand& file, const Sorting& s,
                                              const fs::path& destination_io);
// The first free name for a new file: with its clip and sidecars, one "_N" for all.
fs::path free_place(const FileInHand& file, const Sorting& s, const fs::path& destination_io,
                    const IsTaken& taken);

// A new file copied into the run's group of copies and given its name, not yet verified and
// placed: what placing and reporting it takes once its group is read back, or deciding it again
// when its copy proves that a remembered fingerprint no longer holds.
struct Unplaced {
  FileStep step;
  std::shared_ptr<const File> file;
  FileStatus status;
  std::string displayed, own_name;
  bool trashed = false;
  std::optional<fs::path> photo_kept;
  std::optional<SidecarOwner> owner;
  Sorting sorting;
  Fingerprint found;
  FoundBy found_by = FoundBy::read;
  fs::path target;        // free when it was chosen, and held for it since
  std::size_t copy = 0;   // its number in the group
  EntrySidecarDate sidecar_date = nullptr;
};

// The text skipped.csv gives a sidecar whose photo is already kept.
inline constexpr const char* SIDECAR_OF_KEPT =
    "Sidecar of a photo already in the Clean folder - not copied";

class CopyRun {
 public:
  CopyRun(const fs::path& source, const fs::path& destination, RunMode mode, EventQueue& events,
          const StopFlag& stop, IndexChecks& checks, Reread reread, ReadAheadMode read_ahead,
          OpenArchives open_archives);
  CopyRun(const CopyRun&) = delete;
  CopyRun& operator=(const CopyRun&) = delete;

  // The whole job; never throws.
  void run();

 private:
  // The frame (copy_run.cpp).
  void set_up();
  void start_count();
  enum class Wait { no, yes };
  void take_count(Wait wait);
  // The count made each archive one file of its own size: the run, which reads it as a folder,
  // counts its entries and their sizes in its place (`files` and `bytes` more, or fewer).
  void count_entries(std::int64_t files, std::int64_t bytes);
  void walk();
  void prepare(const FileStep& step, Prepared& prepared);
  void carry_out(const FolderStep& step);
  // One file step, as the walk or an archive gives it: its pairing with the files before it,
  // then its decision.
  void take_file(const FileStep& step, Prepared& prepared,
                 const EntrySidecarDate& sidecar_date = nullptr);

  // Archives read as folders (archives.cpp).
  // Whether the file is one the run reads as an archive.
  bool is_read_archive(const FileStep& step, Prepared& prepared);
  // Reads the export that the archive `step` is a part of: every part of it in that folder, its
  // entries handled as the files of one folder tree. False when `step` itself turned out to be
  // no archive: it is then handled as a file.
  bool read_export(const FileStep& step);
  // Whether `path` names an entry of an archive read as a folder.
  bool is_entry(const fs::path& path) const;
  void close(std::vector<std::string>& cleanup_problems, std::uint64_t& kept_total);
  Summary summary_lines(const std::vector<std::string>& cleanup_problems, std::uint64_t kept_total);

  // The run's operations.
  void notify(const std::string& text);
  void flush_reports();
  void progress(Force force);
  enum class Check { when_due, now };
  // Stops the run (RunAborted) when a drive went away, or when the Clean folder's drive lacks
  // room for `needed` more bytes.
  void check_drives(std::uint64_t needed, Check check = Check::when_due);
  // Why the source or the Clean folder can no longer be reached, in one sentence; absent while
  // both can.
  std::optional<std::string> gone_drive();
  // The run ends on `reason`, an error met outside any one file's step (a report the drive no
  // longer takes): "RUN FAILED", unless a drive has gone, which is then what ended the run.
  void failed(const std::string& reason);
  // Whether a file of `size` bytes is more than the Clean folder's drive can hold as one file.
  bool over_drive_limit(std::uint64_t size) const;
  // The errors.csv reason of such a file.
  std::string too_big_reason() const;
  void skip(const fs::path& path, const std::string& reason,
            RunTally::Entry entry = RunTally::Entry::file);
  enum class Review { copy, none };  // whether a real run copies the troubled file to Review
  void problem(const fs::path& path, const std::string& reason, Review review = Review::copy,
               RunTally::Entry entry = RunTally::Entry::file);
  std::string to_review(const fs::path& path, std::string& reason);
  void folder_problem(const fs::path& path, const std::string& reason);
  void walk_error(const FolderNote& note);
  std::optional<fs::path> handle_file(FileInHand& file);
  std::optional<fs::path> decide(FileInHand& file);
  // What a failure of one file becomes: a problem row, or the end of the run when it says that
  // a drive or the index is gone.
  void file_failed(const fs::path& path, const std::exception_ptr& error);
  // Verifies the group of copies, then places, records and reports each whole one in turn.
  void place_group();
  // Flushes the Clean folder's drive: what the index has committed reaches it, and the copies
  // placed before are confirmed. One flush a group of copies, just before they take their names.
  void flush_drive();
  void decide_again(Unplaced& unplaced);

  // The decision, stage by stage (process.cpp).
  std::optional<fs::path> process(FileInHand& file);
  std::optional<std::string> leave_out(FileInHand& file, Sniffed& sniffed);
  std::pair<Fingerprint, FoundBy> fingerprint_of(FileInHand& file);
  std::optional<fs::path> duplicate_of(const FileInHand& file, const Fingerprint& found,
                                       FoundBy found_by, std::vector<std::string>& notes);
  bool kept_copy_ok(const KeptRow& row, const Fingerprint& expected);
  Sorting sort(const FileInHand& file, const FileReader& contents, const Sniffed& sniffed,
               const Fingerprint& found, std::vector<std::string> notes);
  std::optional<fs::path> found_again(const FileInHand& file, const Sorting& sorting,
                                      const Fingerprint& found);
  fs::path place(FileInHand& file, const Sorting& sorting, const Fingerprint& found,
                 FoundBy found_by);
  void report(const FileInHand& file, const Sorting& sorting, const Fingerprint& found,
              const fs::path& target, const std::string& status);
  bool taken_in_dry_run(const fs::path& candidate);
  bool held_by_group(const fs::path& candidate) const;
  bool is_taken(const fs::path& candidate);

  // Arguments.
  const fs::path source_;
  const fs::path destination_;
  const bool dry_run_;
  EventQueue& events_;
  const StopFlag& stop_;
  IndexChecks& checks_;
  const bool reread_;
  const ReadAheadMode read_ahead_mode_;
  const OpenArchives open_archives_;

  // Places and names.
  std::time_t started_;
  double clock_;
  std::string run_id_;
  fs::path source_io_, destination_io_, report_root_, staging_, report_folder_;
  bool report_folder_made_ = false;
  bool holds_lock_ = false;  // this run holds the Clean folder: it may tidy what runs leave
  std::optional<std::uint64_t> source_device_, destination_device_;
  bool source_is_file_ = false;  // an archive chosen as the source
  // The step in which the Clean folder's drive keeps file times, asked as the run starts.
  std::int64_t time_unit_ = FAT_TIME_UNIT_NS;
  DriveLimit drive_limit_;  // what the Clean folder's drive cannot store, asked as the run starts
  bool tells_room_ = true;  // whether the Clean folder's drive says how much room it has
  std::optional<double> drives_checked_;     // when the drives were last looked at
  std::optional<std::uint64_t> free_left_;  // free space then, less what was copied since

  // The count of the source's files, made on a thread of its own while the walk goes on: a
  // re-run, which reads almost nothing, need not wait for it. Progress shows no share done and
  // no time left until it is in.
  std::future<std::optional<std::pair<std::uint64_t, std::uint64_t>>> counting_;
  std::atomic<bool> stop_counting_{false};
  bool count_taken_ = false;
  std::int64_t entries_more_files_ = 0, entries_more_bytes_ = 0;  // not yet in the count

  // What the report page shows: the tally of the rows, and the Clean folder by month at the end.
  RunTally tally_;
  std::optional<std::map<std::string, std::uint64_t>> clean_months_;

  // Progress.
  Outcome outcome_;
  Counts counts_;
  Tallies tallies_;
  fs::path current_;  // the file in hand, for the progress records
  double last_progress_ = 0;
  Meter meter_;

  // Reports and databases.
  CopyReports reports_;
  std::optional<fs::path> dry_run_folder_;
  std::unique_ptr<FingerprintMemory> memory_;
  std::unique_ptr<Database> index_db_;
  std::unique_ptr<KeptTable> index_;
  // The Clean folder's names as its drive compares them, asked of the drive as the run starts.
  DriveNames drive_names_{NameCase::kept};

  // The walk and the files ahead.
  std::vector<EarlierClean> earlier_cleans_;
  PhotoLibraries library_names_;
  bool hinted_ = false;
  std::optional<FilesAhead> ahead_;
  // The last photo that has a clip: where it was kept, and its real name in a Photos library,
  // both of which its clip, handled next, takes; what became of the files just handled that have
  // sidecars following them, by name.
  std::optional<fs::path> photo_kept_;
  RealName photo_real_;
  std::map<std::string, SidecarOwner> owners_;
  // The archives read as folders so far, and what they held.
  std::set<fs::path> archives_read_;
  std::uint64_t archives_count_ = 0, entries_count_ = 0;
  // Set when reading an entry met the end of what its archive holds (cut short or damaged).
  bool archive_stopped_ = false;

  // A real run's copies not yet placed, the names chosen for them and their SHA-256s; and the
  // files to decide again, ahead of the walk's next step.
  std::unique_ptr<CopyGroup> group_;
  std::vector<Unplaced> unplaced_;
  std::unordered_set<std::string> names_held_, contents_held_;
  std::vector<std::string> unconfirmed_;  // the SHA-256s placed since the drive was flushed
  std::deque<Unplaced> again_;
};

}  // namespace sortwell
