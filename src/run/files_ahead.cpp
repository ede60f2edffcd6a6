/*
 * Holds the walk steps the run has not yet taken, each file step prepared through the caller's
 * callback as it joins. `files_` and `bytes_` count only file steps and are checked before each
 * step joins, which bounds how far the walk runs ahead. `take` hands steps out front first and
 * takes their counts off, and `find` reaches a queued file by path. `open_prepared` opens a
 * prepared file at most once.
 */
#include "run/files_ahead.h"

#include <utility>

namespace sortwell {

namespace fs = std::filesystem;

FilesAhead::FilesAhead(const fs::path& source_io, bool look_for_earlier_cleans,
                       ReadAheadMode mode) {
  const bool threads = mode == ReadAheadMode::threads;
  walk_ = std::make_unique<WalkAhead>(
      source_io, look_for_earlier_cleans,
      threads ? WalkAhead::WalkThread::own : WalkAhead::WalkThread::callers);
  if (threads) reading_ = std::make_unique<ReadAhead>();
}

void FilesAhead::top_up(const Prepare& prepare, std::vector<EarlierClean>& earlier_cleans) {
  // The limits are checked before a step joins, so the last file can push the total past
  // AHEAD_BYTES: with 200 MB ahead, a 300 MB file still joins and leaves 500 MB ahead.
  while (!walk_ended_ && (steps_.empty() || (files_ < AHEAD_FILES && bytes_ < AHEAD_BYTES))) {
    std::optional<WalkStep> step = walk_->next();
    if (!step) {
      walk_ended_ = true;
      return;
    }
    Ahead ahead{std::move(*step), nullptr, 0};
    // The earlier Clean is moved out before the step is queued, so it reaches `earlier_cleans`
    // before any later file step in that folder is prepared.
    if (auto* folder = std::get_if<FolderStep>(&ahead.step); folder && folder->earlier_clean) {
      earlier_cleans.push_back(std::move(*folder->earlier_clean));
      folder->earlier_clean.reset();
    }
    if (const auto* file = std::get_if<FileStep>(&ahead.step)) {
      ahead.prepared = std::make_shared<Prepared>();
      prepare(*file, *ahead.prepared);
      ++files_;
      // The counted bytes are kept in the Ahead itself, because `open_prepared` may later rewrite
      // `status`; `take` then subtracts exactly what was added here.
      ahead.bytes = ahead.prepared->status.size;
      bytes_ += ahead.bytes;
    }
    steps_.push_back(std::move(ahead));
  }
}

Ahead FilesAhead::take() {
  // Only while not empty: `front` on an empty deque is undefined.
  Ahead next = std::move(steps_.front());
  steps_.pop_front();
  if (std::holds_alternative<FileStep>(next.step)) {
    --files_;
    bytes_ -= next.bytes;
  }
  return next;
}

Prepared* FilesAhead::find(const fs::path& path) {
  for (const Ahead& ahead : steps_)
    if (const auto* step = std::get_if<FileStep>(&ahead.step); step && step->path == path)
      return ahead.prepared.get();
  return nullptr;
}

void FilesAhead::read(Prepared& prepared) {
  if (reading_) prepared.reading = reading_->submit(prepared.file);
}

void FilesAhead::close() {
  walk_.reset();     // the walk's thread stopped
  steps_.clear();    // the files read ahead are closed
  reading_.reset();  // and the reading threads stopped
  files_ = 0;
  bytes_ = 0;
  // A later `top_up` then returns at once instead of calling the reset `walk_`.
  walk_ended_ = true;
}

void open_prepared(const fs::path& path, Prepared& prepared) {
  if (prepared.file || prepared.is_link || prepared.open_error) return;  // opened (or tried) once
  // An archive entry's own `open` does all the work; the version check below is not made for it.
  if (prepared.open) {
    prepared.open(prepared);
    return;
  }
  OpenAttempt opened = File::open_no_follow(path);
  prepared.is_link = opened.is_link;
  prepared.open_error = opened.error;
  if (!opened.file) {
    prepared.status = FileStatus{};
    prepared.known.reset();  // what cannot be opened is not taken for what the memory says
    return;
  }
  prepared.file = std::make_shared<const File>(std::move(*opened.file));
  // A file changed or replaced since it was listed shows another status, so the remembered
  // fingerprint is dropped and the file is read.
  if (!same_version(prepared.file->status(), prepared.status)) {
    prepared.known.reset();
    prepared.found_by = FoundBy::read;
  }
  prepared.status = prepared.file->status();
}

}  // namespace sortwell
