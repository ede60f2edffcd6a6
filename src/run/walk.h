// The source walk as the copy run takes it, one step at a time: folders top down in the order
// the folder filter gives them, each folder first as a step carrying what its listing found to
// report (left-out subfolders, a folder that cannot be listed, a Photos library or an earlier
// Clean folder met), then its files in case-folded name order, each with its status as listed,
// a Live Photo clip right after its photo, and the sidecars of a photo or video (sidecars.h)
// after it and its clip. Listing runs ahead of the run (so the files ahead can be read ahead),
// but everything a folder has to report is carried in its step and told only when the run
// reaches it, so the reports come out in the same order however far ahead the walk has listed.
// One walk per copy run, on a thread of its own (WalkAhead).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "media/sidecars.h"
#include "platform/platform.h"
#include "source/earlier_clean.h"
#include "source/source_filter.h"

namespace sortwell {

// Something the listing of a folder found, in the order it was found.
struct FolderNote {
  enum class Type {
    skip,           // a subfolder or file left out: `path`, reason `text`
    problem,        // a subfolder that cannot even be checked: `path`, reason `text`
    cannot_list,    // the folder itself cannot be listed: `path`, `error`
    earlier_clean,  // an earlier Clean folder found at `path`; `count` records
    open_library,   // a Photos library to open at `path`
  };
  Type type;
  std::filesystem::path path;
  std::string text;
  std::error_code error;
  std::uint64_t count = 0;
};

struct FolderStep {
  std::filesystem::path folder;
  std::vector<FolderNote> notes;
  // An earlier Clean folder found here: the files below it are matched against its records from
  // the moment the run takes this step on (they all come after it).
  std::optional<EarlierClean> earlier_clean;
};

struct FileStep {
  std::filesystem::path path;  // its folder is path.parent_path()
  std::string name;            // the raw name on disk
  SpecialPlace where;          // of its folder
  enum class Pairing { none, photo, clip, sidecar } pairing = Pairing::none;
  std::string clip_extension;  // for a photo with a clip: the clip's extension
  // For a photo or video: its sidecars, and the endings its kept name's stem must leave free
  // for them (its Live Photo clip's sidecars too: the clip takes the photo's stem).
  MediaSidecars sidecars;
  std::vector<std::string> sidecar_endings;
  // For a sidecar step: the media file it travels with (handled just before it) and its ending.
  std::string sidecar_of;
  std::string sidecar_ending;
  // The file's own status as the walk listed it; absent when it could not be read then.
  std::optional<FileStatus> listed;
};

using WalkStep = std::variant<FolderStep, FileStep>;

// The steps of one folder's files, made one at a time as they are asked for, so that a folder
// of a hundred thousand photos is held as its names and statuses rather than as its steps:
// `names` in the order they are handled, Live Photo clips and sidecars after the file they go
// with. `listed` is empty or gives each name's status as listed, by position.
class FolderFileSteps {
 public:
  FolderFileSteps(std::filesystem::path folder, std::vector<std::string> names, SpecialPlace where,
                  std::vector<std::optional<FileStatus>> listed = {});
  // The next step; absent after the last.
  std::optional<FileStep> next();
  bool done() const { return at_ >= names_.size() && pending_.empty(); }

 private:
  FileStep media_step(const std::string& name, FileStep::Pairing pairing) const;
  void add_sidecar_steps(const FileStep& media);
  std::optional<FileStatus> listed_status(std::size_t at) const;

  std::filesystem::path folder_;
  std::vector<std::string> names_;
  SpecialPlace where_;
  std::vector<std::optional<FileStatus>> listed_;
  std::map<std::string, std::string> pairs_;
  std::map<std::string, MediaSidecars> sidecars_;
  // Clips and travelling sidecars, handed on after their file, with their statuses as listed.
  std::map<std::string, std::optional<FileStatus>> followers_;
  std::size_t at_ = 0;
  std::deque<FileStep> pending_;  // the steps of the name in hand still to give
};

// All of one folder's file steps at once: the walk's own pairing, for `inspect`.
std::vector<FileStep> folder_file_steps(const std::filesystem::path& folder,
                                        const std::vector<std::string>& names,
                                        const SpecialPlace& where);

class SourceWalk {
 public:
  SourceWalk(const std::filesystem::path& source_io, bool look_for_earlier_cleans);

  // The next step; absent when the whole source has been walked.
  std::optional<WalkStep> next();
  // Whether the steps of the folder listed last have all been given.
  bool folder_given() const { return ready_.empty() && (!files_ || files_->done()); }

 private:
  void list(const std::filesystem::path& folder);

  std::filesystem::path source_io_;
  bool look_for_earlier_cleans_;
  LibraryMemory known_libraries_;
  // Folders still to list: for each folder on the way down, its subfolders not yet listed, by
  // name (not as whole paths: a source of fifty thousand top folders holds them all at once).
  struct Below {
    std::filesystem::path folder;
    std::vector<std::string> subfolders;
    std::size_t next = 0;
  };
  std::optional<std::filesystem::path> root_;  // until it is listed
  std::vector<Below> pending_;
  std::vector<WalkStep> ready_;  // the folder listed last, its own step and any it skips, reversed
  std::optional<FolderFileSteps> files_;  // then its files
};

// A SourceWalk listing ahead of the run on a thread of its own (`WalkThread::own`), handed over
// in the same order a folder's steps at a time, or HAND_OVER_STEPS steps when a folder has more;
// or on the caller's thread. The queue between the two never holds more than WALK_AHEAD_STEPS
// steps: the walk waits until a hand-over fits whole, so it is at most that many steps queued
// and one hand-over in its hands ahead of the run, however wide a folder is.
// A step is handed over whole, so nothing the walk holds is shared with the run.
class WalkAhead {
 public:
  // The run reads at most AHEAD_FILES (64) files ahead of the file in hand; the walk's lead of
  // 64 times that keeps the run fed while a slow drive lists the next big folder, and at a few
  // hundred bytes a step (a path, a name, a status) it stays near a megabyte.
  static constexpr std::size_t WALK_AHEAD_STEPS = 4096;
  // The lock is taken once a hand-over rather than once a step, and the run can start on a big
  // folder long before all its steps are made. A divisor of WALK_AHEAD_STEPS, so the queue can
  // fill to its bound.
  static constexpr std::size_t HAND_OVER_STEPS = 256;
  static_assert(WALK_AHEAD_STEPS % HAND_OVER_STEPS == 0);
  enum class WalkThread { own, callers };

  WalkAhead(const std::filesystem::path& source_io, bool look_for_earlier_cleans,
            WalkThread thread);
  // Stops the walk after the folder it is listing.
  ~WalkAhead();
  WalkAhead(const WalkAhead&) = delete;
  WalkAhead& operator=(const WalkAhead&) = delete;

  // The next step; absent when the whole source has been walked. Rethrows what stopped the
  // walk's thread.
  std::optional<WalkStep> next();

  // The most steps the queue has held at once: never more than WALK_AHEAD_STEPS.
  std::size_t most_queued();

 private:
  void work();

  SourceWalk walk_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<WalkStep> steps_;
  std::size_t most_queued_ = 0;
  std::size_t waiting_for_ = 0;  // the size of the hand-over the walk waits to fit, or 0
  bool ended_ = false;     // the walk has handed over its last step
  bool stopping_ = false;  // the run wants no more
  std::exception_ptr error_;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace sortwell
