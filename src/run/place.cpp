// Where a kept file goes and how it gets there: the place its sorting asks for, a copy already
// there that the index lost, a free name held for it, and the group of verified copies that
// gives each its name and its index row once the whole group is on the drive.
#include "base/errors.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "media/sorting.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "run/copy_run_state.h"
#include "store/placement.h"

namespace sortwell {

namespace {

bool is_mismatch(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const CopyMismatch&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::pair<fs::path, std::string> wanted_place(const FileInHand& file, const Sorting& s,
                                              const fs::path& destination_io) {
  if (file.owner && file.owner->kept) return {file.owner->kept->parent_path(), s.new_name};
  if (s.is_clip && file.photo_kept)
    return {file.photo_kept->parent_path(),
            stem_of(path_bytes(file.photo_kept->filename())) + extension_of(file.step.name)};
  if (s.is_clip) return {destination_io / "Photos" / date_folder(s.date), s.new_name};
  const KindInfo& where = kind_info(s.kind);
  fs::path folder = join_names(destination_io, where.folder);
  if (where.dated) folder /= date_folder(s.date);
  return {folder, s.new_name};
}

// A file the index does not know, already kept where it would go: the index lost or damaged
// its row. It is recorded again and counted as a duplicate, never copied a second time.
std::optional<fs::path> CopyRun::found_again(const FileInHand& file, const Sorting& s,
                                             const Fingerprint& found) {
  auto [folder, name] = wanted_place(file, s, destination_io_);
  std::optional<fs::path> kept = copy_already_here(
      folder, name, found, [this](const fs::path& p) { return drive_names_.on_drive(p); });
  if (!kept) return std::nullopt;
  const std::string source_text = shown(file.step.path);
  FileStatus status = link_status(*kept);
  if (dry_run_)
    index_->register_kept(found.sha256, found.size, source_text,
                          CleanPath::of(destination_io_, *kept).stored(), run_id_, std::nullopt,
                          std::nullopt);
  else
    index_->placed(found.sha256, found.size, source_text, CleanPath::of(destination_io_, *kept).stored(),
                   run_id_, static_cast<std::int64_t>(status.size), status.mtime_ns);
  reports_.duplicates->write_row({cell(source_text), cell(source_text), cell(shown(*kept)),
                                  std::to_string(found.size), found.md5, found.sha256});
  tally_.duplicate(file.step.path, source_text, *kept, found.size);
  ++counts_.duplicates;
  ++tallies_.found_again;
  tallies_.duplicate_bytes += found.size;
  return kept;
}

// The kept place of the file: a name held for its copy in the group (real run), or a reserved
// name (dry run), recorded in the index.
fs::path CopyRun::place(FileInHand& file, const Sorting& s, const Fingerprint& found,
                        FoundBy found_by) {
  const FileStep& step = file.step;
  IsTaken taken = [this](const fs::path& p) { return is_taken(p); };
  if (dry_run_) {
    fs::path target = free_place(file, s, destination_io_, taken);
    index_->reserve(drive_names_.key(target));
    index_->register_kept(found.sha256, found.size, shown(step.path),
                          CleanPath::of(destination_io_, target).stored(), run_id_, std::nullopt,
                          std::nullopt);
    return target;
  }

  check_drives(found.size);
  fs::path target = free_place(file, s, destination_io_, taken);
  // An archive's entry was streamed into the staging folder already: that file is its copy.
  std::size_t copy = file.prepared.staged ? group_->adopt(*file.prepared.staged, found)
                                          : group_->add(*file.prepared.file, found);
  file.prepared.staged.reset();
  names_held_.insert(drive_names_.key(target));
  contents_held_.insert(found.sha256);
  unplaced_.push_back(Unplaced{step, file.prepared.file, file.prepared.status, file.displayed,
                               file.own_name, file.trashed, file.photo_kept,
                               file.owner ? std::optional(*file.owner) : std::nullopt, s, found,
                               found_by, target, copy, file.sidecar_date});
  return target;
}

void CopyRun::place_group() {
  if (unplaced_.empty()) return;
  std::vector<Unplaced> unplaced = std::move(unplaced_);
  unplaced_.clear();
  std::vector<std::exception_ptr> errors;
  std::size_t at = 0;  // the copies from here on are not placed yet
  // However placing ends, the copies not placed are removed with the rows that named them;
  // should even that fail, the next start settles the rows from the drive.
  struct Release {
    CopyRun& run;
    const std::vector<Unplaced>& unplaced;
    const std::vector<std::exception_ptr>& errors;
    const std::size_t& at;
    ~Release() {
      for (std::size_t i = at; i < unplaced.size() && !errors.empty(); ++i) {
        if (errors[unplaced[i].copy]) continue;
        try {
          run.index_->not_placed(unplaced[i].found.sha256);
        } catch (const std::exception&) {
        }
      }
      run.group_->clear();
      run.names_held_.clear();
      run.contents_held_.clear();
    }
  } release{*this, unplaced, errors, at};
  errors = group_->verify();
  // Where each whole copy is about to go reaches the index in one commit, and the drive, before
  // any takes its name: a crash or a power cut while they are named leaves records to settle,
  // never a kept file without one.
  bool any = false;
  for (const Unplaced& file : unplaced)
    if (!errors[file.copy]) {
      index_->will_place(file.found.sha256, file.found.size, shown(file.step.path),
                         CleanPath::of(destination_io_, file.target).stored(), run_id_);
      any = true;
    }
  if (any) {
    index_->commit();
    flush_drive();
  }
  for (; at < unplaced.size(); ++at) {
    Unplaced& file = unplaced[at];
    const fs::path& path = file.step.path;
    current_ = path;
    progress(Force::no);
    Prepared prepared;
    prepared.file = file.file;
    prepared.status = file.status;
    FileInHand in_hand{file.step,
                       prepared,
                       file.displayed,
                       file.own_name,
                       file.trashed,
                       file.photo_kept,
                       file.owner ? &*file.owner : nullptr,
                       std::nullopt};
    if (std::exception_ptr error = errors[file.copy]) {
      if (file.found_by == FoundBy::memory && is_mismatch(error)) {
        // Remembered wrongly (the file changed and kept its size and times): read afresh.
        memory_->forget(path_key(path));
        --tallies_.reused_files;
        tallies_.reused_bytes -= file.found.size;
        again_.push_back(std::move(file));
      } else {
        file_failed(path, error);
      }
      continue;
    }
    // The name held for the copy; should something else have taken it since, the next free one
    // (the names held for the copies still to place are not free).
    bool first = true;
    Choose choose = [&]() -> fs::path {
      if (std::exchange(first, false)) return file.target;
      return free_place(in_hand, file.sorting, destination_io_,
                        [this](const fs::path& p) { return is_taken(p); });
    };
    const std::string source_text = shown(path);
    fs::path target;
    try {
      target = group_->place(file.copy, choose, [&](const fs::path& t) {
        if (t == file.target) return;  // recorded with the group
        index_->will_place(file.found.sha256, file.found.size, source_text,
                           CleanPath::of(destination_io_, t).stored(), run_id_);
        index_->commit();
        flush_drive();
      });
      drive_names_.placed(target);
      FileStatus placed = link_status(target);
      index_->placed(file.found.sha256, file.found.size, source_text,
                     CleanPath::of(destination_io_, target).stored(), run_id_,
                     static_cast<std::int64_t>(placed.size), placed.mtime_ns);
      unconfirmed_.push_back(file.found.sha256);
    } catch (...) {
      std::exception_ptr failure = std::current_exception();
      try {
        index_->not_placed(file.found.sha256);
      } catch (const SqliteError&) {
        // The row waits for the next start, which settles it from the drive.
      }
      file_failed(path, failure);
      continue;
    }
    report(in_hand, file.sorting, file.found, target, "copied and verified");
  }
}

void CopyRun::flush_drive() {
  try {
    sync_drive(destination_io_);
  } catch (const fs::filesystem_error&) {
    return;  // unconfirmed, the copies are read back at the next start
  }
  for (const std::string& sha : unconfirmed_) index_->confirm_placed(sha);
  unconfirmed_.clear();
}

fs::path free_place(const FileInHand& file, const Sorting& s, const fs::path& destination_io,
                    const IsTaken& taken) {
  // A clip goes beside its photo under the photo's name; a photo with a clip or sidecars takes a
  // name whose partners' names are free as well; everything else the first free form of its
  // own name.
  const FileStep& step = file.step;
  auto [folder, name] = wanted_place(file, s, destination_io);
  std::vector<std::string> partners;
  if (!s.is_clip && step.pairing == FileStep::Pairing::photo && s.kind == Kind::photos)
    partners.push_back(step.clip_extension);
  if (!s.is_clip)
    partners.insert(partners.end(), step.sidecar_endings.begin(), step.sidecar_endings.end());
  if (partners.empty()) return available_name(folder, name, taken);
  return available_group(folder, name, partners, taken);
}

}  // namespace sortwell
