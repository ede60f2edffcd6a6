// The copy run's look ahead: the steps the walk has given and the run has not yet handled, each
// file opened (and its reading started) as it joins, so that the drive and the hashing threads
// stay busy while the run decides the file in hand. Lives on the run's worker thread.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/file.h"
#include "platform/fingerprint.h"
#include "run/copy_run.h"
#include "run/read_ahead.h"
#include "run/walk.h"
#include "source/earlier_clean.h"
#include "store/placement.h"

namespace sortwell {

// How far the walk and the reading run ahead of the file in hand. Each file ahead is held open
// from the moment it is reached until it is decided: the read-ahead takes no more than these.
constexpr std::size_t AHEAD_FILES = 64;
constexpr std::uint64_t AHEAD_BYTES = 256 * 1024 * 1024;

// How a file's fingerprint was found.
enum class FoundBy { memory, clean, read };

// What was learnt of a file when the walk reached it, ahead of the run: the file opened once
// (or why it could not be), and its fingerprint, known already or being read. A file the memory
// knows by its listed status is not opened then: most such files are duplicates, decided
// without their contents, and the others are opened when they turn out to be new
// (`open_prepared`).
struct Prepared {
  std::shared_ptr<const File> file;  // null when not opened (yet), or when it could not be
  FileStatus status;                 // the open file's, or as listed while it is not open
  bool is_link = false;
  std::error_code open_error;
  std::optional<Fingerprint> known;
  FoundBy found_by = FoundBy::read;
  std::optional<std::shared_future<Fingerprint>> reading;
  // A file the run reads as an archive (the run's own choice, made as the walk reaches it): not
  // read ahead, its entries are the run's files.
  bool archive = false;
  // An archive's entry: `open` streams it into `staged` (and sets `file` to it) when
  // `open_prepared` is asked to open it; `staged` is the copy a real run places.
  std::function<void(Prepared&)> open;
  std::shared_ptr<StagedFile> staged;
};

// Opens the prepared file, once (a later call does nothing). When it is not the version the
// prepared status describes (it changed after it was listed), what the memory said of it no
// longer holds: it is then read afresh.
void open_prepared(const std::filesystem::path& path, Prepared& prepared);

// A walk step with what was prepared for it (file steps only).
struct Ahead {
  WalkStep step;
  std::shared_ptr<Prepared> prepared;
  std::uint64_t bytes = 0;  // what it counts in the bytes ahead
};

class FilesAhead {
 public:
  // What the run learns of a file as it joins (`prepare` may start its reading with `read`).
  using Prepare = std::function<void(const FileStep& step, Prepared& prepared)>;

  // Starts the walk of the source; `look_for_earlier_cleans` as WalkAhead takes it. With
  // ReadAheadMode::threads the walk and the reading have threads of their own; otherwise the
  // walk runs on the caller's thread and files are read when the run asks for their
  // fingerprints.
  FilesAhead(const std::filesystem::path& source_io, bool look_for_earlier_cleans,
             ReadAheadMode mode);

  // Takes steps from the walk until AHEAD_FILES files or AHEAD_BYTES are ahead (at least one
  // step, while the walk has any), preparing each file. An earlier Clean folder the walk found
  // is moved into `earlier_cleans` as its step joins, before any file in it is prepared.
  // Rethrows what stopped the walk.
  void top_up(const Prepare& prepare, std::vector<EarlierClean>& earlier_cleans);

  bool empty() const { return steps_.empty(); }
  // The next step; only while not empty.
  const WalkStep& next() const { return steps_.front().step; }
  Ahead take();

  // The prepared state of the file ahead at `path`, or null.
  Prepared* find(const std::filesystem::path& path);

  // Hands the open file to the reading threads, where there are any.
  void read(Prepared& prepared);

  // Stops the walk's thread, closes the files ahead and stops the reading threads.
  void close();

 private:
  std::unique_ptr<WalkAhead> walk_;
  std::unique_ptr<ReadAhead> reading_;
  std::deque<Ahead> steps_;
  std::size_t files_ = 0;
  std::uint64_t bytes_ = 0;
  bool walk_ended_ = false;
};

}  // namespace sortwell
