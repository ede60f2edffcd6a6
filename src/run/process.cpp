// One file through the copy run, stage by stage: leave it out, or take its fingerprint, recognise
// it as a duplicate of a kept file, or sort it (kind, date, damage, special folders), place it
// (a verified copy, or in a dry run a reserved name), record it in the index and report it.
#include "base/errors.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "media/dates.h"
#include "media/formats.h"
#include "media/sidecar_dates.h"
#include "media/sorting.h"
#include "platform/interrupt.h"
#include "run/copy_run_state.h"
#include "store/placement.h"

namespace sortwell {

namespace {

// A video longer than this has a length field that no camera or recorder writes.
constexpr double MAX_VIDEO_SECONDS = 7 * 24 * 3600;
constexpr const char* IMPOSSIBLE_LENGTH = "video length field is impossible - it may be damaged";

// The category column of a sidecar kept beside its photo.
constexpr const char* SIDECAR_LABEL = "Sidecar";

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const auto& n : notes) text += (text.empty() ? "" : "; ") + n;
  return text;
}

// The date a sidecar gives, read through `open`; a sidecar that cannot be read gives none.
SidecarDate read_sidecar(const SidecarOpener& open, const fs::path& path,
                         const std::function<SidecarDate(const FileReader&)>& read) {
  try {
    std::shared_ptr<const File> file = open(path);
    if (!file) return {std::nullopt, "cannot be opened"};
    if (!file->status().is_regular) return {std::nullopt, "not a regular file"};
    return read(FileReader(*file));
  } catch (const Interrupted&) {
    throw;
  } catch (const fs::filesystem_error& error) {
    return {std::nullopt, explain(error, path)};
  } catch (const ReaderError&) {
    return {std::nullopt, "cannot be read"};
  }
}

// The date of a photo or video from its sidecars: ".xmp" first, then Takeout data. `detail`
// names the sidecar that gave it, or says of each why it gave none.
std::optional<Date> sidecar_date(const FileInHand& file, const SidecarOpener& open,
                                 DateSource& source, std::string& detail) {
  const FileStep& step = file.step;
  std::vector<std::string> why_not;
  auto try_each = [&](const std::vector<std::string>& names, DateSource from,
                      const std::function<SidecarDate(const FileReader&)>& read) {
    for (const auto& name : names) {
      // An archive's entry: its sidecars were read with the export.
      SidecarDate found =
          file.sidecar_date ? file.sidecar_date(name)
                            : read_sidecar(open, child_path(step.path.parent_path(), name), read);
      if (found.date) {
        source = from;
        detail = name;
        return found.date;
      }
      why_not.push_back(name + ": " + found.why_not);
    }
    return std::optional<Date>();
  };
  std::optional<Date> date = try_each(step.sidecars.xmp, DateSource::xmp_sidecar,
                                      [](const FileReader& r) { return xmp_sidecar_date(r); });
  if (!date)
    date = try_each(step.sidecars.takeout, DateSource::takeout,
                    [&](const FileReader& r) { return takeout_date(r, step.name); });
  if (!date) detail = joined(why_not);
  return date;
}

}  // namespace

bool CopyRun::taken_in_dry_run(const fs::path& candidate) {
  return drive_names_.on_drive(candidate) || index_->is_reserved(drive_names_.key(candidate));
}

bool CopyRun::held_by_group(const fs::path& candidate) const {
  return !names_held_.empty() && names_held_.count(drive_names_.key(candidate)) > 0;
}

bool CopyRun::is_taken(const fs::path& candidate) {
  return dry_run_ ? taken_in_dry_run(candidate)
                  : held_by_group(candidate) || drive_names_.on_drive(candidate);
}

std::optional<fs::path> CopyRun::process(FileInHand& file) {
  const fs::path& path = file.step.path;
  Sniffed sniffed;
  if (std::optional<std::string> reason = leave_out(file, sniffed)) {
    skip(path, *reason);
    return std::nullopt;
  }
  // Decided from its size before any of it is read or written, in a dry run as in a real one;
  // no Review copy either, which would go to the same drive.
  if (over_drive_limit(file.prepared.status.size)) {
    problem(path, too_big_reason(), Review::none);
    return std::nullopt;
  }
  // Fresh: read the file itself, whatever is remembered or recorded elsewhere. Needed when an
  // earlier Clean folder's record was not enough, or a remembered fingerprint proved wrong.
  for (bool fresh = false;; fresh = true) {
    if (fresh) {
      file.prepared.known.reset();
      file.prepared.reading.reset();
    }
    auto [found, found_by] = fingerprint_of(file);
    std::vector<std::string> notes;
    // Only a file with sidecars to hand on needs to say what became of it.
    auto became = [&](std::optional<fs::path> kept, bool duplicate) {
      if (!file.step.sidecars.travel.empty())
        file.became = SidecarOwner{shown(path), std::move(kept), duplicate};
    };
    if (std::optional<fs::path> kept = duplicate_of(file, found, found_by, notes)) {
      became(kept, true);
      return kept;
    }
    if (found_by == FoundBy::clean) continue;  // not a duplicate: read in full like any other
    if (!file.prepared.file) {
      // A file the memory knew, and new after all: opened now, and looked at like any other.
      open_prepared(path, file.prepared);
      if (std::optional<std::string> reason = leave_out(file, sniffed)) {
        skip(path, *reason);
        return std::nullopt;
      }
      if (!file.prepared.known) continue;  // changed since it was listed: read it
    }
    FileReader contents(*file.prepared.file);
    Sorting sorting = sort(file, contents, sniffed, found, std::move(notes));
    if (std::optional<fs::path> kept = found_again(file, sorting, found)) {
      became(kept, true);
      return kept;
    }
    fs::path target = place(file, sorting, found, found_by);
    // A real run reports the file once its copy is verified and placed, with its group.
    if (dry_run_) report(file, sorting, found, target, "would copy");
    became(target, false);
    return target;
  }
}

// Why the file is left out, or absent. Also gives what its first bytes say it is.
std::optional<std::string> CopyRun::leave_out(FileInHand& file, Sniffed& sniffed) {
  // An archive's entry is read when it is first needed: not for what its name leaves out, nor
  // for a sidecar whose photo was kept earlier without it.
  Prepared& prepared = file.prepared;
  if (prepared.open && !prepared.file && !prepared.known && !file.trashed &&
      left_out_by_name(file.step.name).empty() &&
      !(file.owner && file.owner->duplicate && !file.owner->kept))
    open_prepared(file.step.path, prepared);
  std::optional<std::string> reason = left_out_reason(file, sniffed);
  // The sidecar of a photo kept earlier joins it only where the kept photo has none of that
  // name yet: a second download of the same photos adds nothing, while a sidecar an earlier run
  // never reached (stopped or killed right after its photo) is not lost.
  if (!reason && file.owner && file.owner->duplicate && file.owner->kept &&
      is_taken(child_path(file.owner->kept->parent_path(), sidecar_name(file))))
    return SIDECAR_OF_KEPT;
  return reason;
}

std::string sidecar_name(const FileInHand& file) {
  return portable_name(stem_of(path_bytes(file.owner->kept->filename())) +
                       file.step.sidecar_ending);
}

std::optional<std::string> left_out_reason(const FileInHand& file, Sniffed& sniffed) {
  const FileStep& step = file.step;
  const Prepared& prepared = file.prepared;
  if (file.trashed) return LIBRARY_TRASHED;
  if (prepared.is_link) return "Linked file (symlink) - not copied";
  // A second download of the same photos must not fill Other with their sidecars.
  if (file.owner && file.owner->duplicate && !file.owner->kept) return SIDECAR_OF_KEPT;
  // Before the open's error: a file never read needs no opening (Windows holds its paging file
  // locked, and it is still only a system file).
  if (std::string_view by_name = left_out_by_name(step.name); !by_name.empty())
    return std::string(by_name);
  if (!prepared.file && !prepared.known)
    throw fs::filesystem_error("Cannot open file", step.path, prepared.open_error);
  const FileStatus& status = prepared.status;
  if (!status.is_regular) return "Not a regular file (a device, pipe or socket) - not copied";
  if (status.size == 0) return "Empty (zero-byte) file - nothing to keep";
  // A file the memory knows is not open yet: what its first bytes say waits until it is.
  if (!prepared.file) return std::nullopt;
  sniffed = sniff(read_head(FileReader(*prepared.file)), status.size);
  if (sniffed.apple_double) return "Mac metadata file (not a real photo or video) - not copied";
  return std::nullopt;
}

std::pair<Fingerprint, FoundBy> CopyRun::fingerprint_of(FileInHand& file) {
  Prepared& prepared = file.prepared;
  if (prepared.known) {
    if (prepared.found_by == FoundBy::memory) {
      ++tallies_.reused_files;
      tallies_.reused_bytes += prepared.known->size;
    }
    return {*prepared.known, prepared.found_by};
  }
  Fingerprint found = prepared.reading ? prepared.reading->get() : fingerprint(*prepared.file);
  memory_->remember(path_key(file.step.path), prepared.status, found);
  return {found, FoundBy::read};
}

std::optional<fs::path> CopyRun::duplicate_of(const FileInHand& file, const Fingerprint& found,
                                              FoundBy found_by, std::vector<std::string>& notes) {
  // The same contents copied a moment ago: a duplicate only once that copy proves whole.
  if (contents_held_.count(found.sha256)) place_group();
  std::optional<KeptRow> row = index_->find(found.sha256);
  if (!row || row->size != found.size) return std::nullopt;  // another size is another file
  if (!kept_copy_ok(*row, found)) {
    notes.push_back("earlier kept copy was missing or changed");
    return std::nullopt;
  }
  if (found_by == FoundBy::clean) {
    ++tallies_.from_clean;
    tallies_.from_clean_bytes += found.size;
  }
  fs::path kept = CleanPath(row->destination).on_drive(destination_io_);
  reports_.duplicates->write_row({cell(shown(file.step.path)), cell(row->source), cell(shown(kept)),
                                  std::to_string(found.size), found.md5, found.sha256});
  tally_.duplicate(file.step.path, row->source, kept, found.size);
  ++counts_.duplicates;
  tallies_.duplicate_bytes += found.size;
  return kept;
}

bool CopyRun::kept_copy_ok(const KeptRow& row, const Fingerprint& expected) {
  if (row.checked_run == run_id_) return true;
  bool good = false;
  bool record = false;  // a copy found as it was recorded has nothing new to record
  FileStatus status;
  // A kept copy that cannot be read is not OK; the index's own failures, below, are not a
  // verdict on the copy.
  file_step(
      [&] {
        fs::path kept = CleanPath(row.destination).on_drive(destination_io_);
        std::error_code error;
        status = link_status(kept, error);
        if (error || !status.is_regular) return;
        const bool unchanged = row.kept_size && row.kept_mtime_ns &&
                               static_cast<std::uint64_t>(*row.kept_size) == status.size &&
                               same_time(*row.kept_mtime_ns, status.mtime_ns, time_unit_);
        record = !unchanged;
        if (dry_run_) {
          good = status.size == expected.size;
        } else if (!reread_ && unchanged) {
          good = true;  // unchanged since it was verified
        } else {
          File copy = File::open(kept);
          copy.drop_cached();  // checked means read from the drive
          Fingerprint now = fingerprint(copy);
          good = now.size == expected.size && now.sha256 == expected.sha256;
          record = true;  // read again: this run's check is recorded
        }
      },
      [&](const std::exception&) { good = false; });
  if (good && record)
    index_->mark_checked(row.sha256, run_id_, static_cast<std::int64_t>(status.size),
                         status.mtime_ns);
  return good;
}

Sorting CopyRun::sort(const FileInHand& file, const FileReader& contents, const Sniffed& sniffed,
                      const Fingerprint& found, std::vector<std::string> notes) {
  // A sidecar read ahead is read from the File opened for it; one further away is opened here.
  SidecarOpener open = [this](const fs::path& path) -> std::shared_ptr<const File> {
    if (Prepared* ahead = ahead_ ? ahead_->find(path) : nullptr) {
      open_prepared(path, *ahead);  // one the memory knew is opened now, once
      return ahead->is_link ? nullptr : ahead->file;
    }
    OpenAttempt opened = File::open_no_follow(path);
    if (!opened.file) return nullptr;
    return std::make_shared<const File>(std::move(*opened.file));
  };
  return sort_file(file, contents, sniffed, found, std::move(notes), open);
}

Sorting sort_file(const FileInHand& file, const FileReader& contents, const Sniffed& sniffed,
                  const Fingerprint& found, std::vector<std::string> notes,
                  const SidecarOpener& open_sidecar) {
  const FileStep& step = file.step;
  Sorting s;
  s.notes = std::move(notes);

  // A sidecar whose photo was kept goes beside it, under its kept stem.
  if (file.owner && file.owner->kept) {
    s.new_name = sidecar_name(file);
    s.label = SIDECAR_LABEL;
    s.notes.push_back("sidecar of " + file.owner->source);
    return s;
  }

  // Kind and real type: the name says what it is; where it says nothing, the contents do.
  s.kind = kind_of(category_of(step.name));
  // A name every drive takes; reports keep showing the source's own name.
  s.new_name = portable_name(file.own_name);
  std::optional<Kind> real_kind;
  if (sniffed.category) real_kind = kind_of(*sniffed.category);
  if (s.kind == Kind::other && real_kind) {
    s.kind = *real_kind;
    // A name whose extension already names the contents keeps it: no "clip.webm.mkv".
    if (!extension_names_contents(step.name, sniffed)) {
      std::string extension = sniffed.extension.value_or("");
      s.new_name += extension;
      s.type_fixed = true;
      s.notes.push_back("real type found from contents (" + extension + " added to name)");
    }
  } else if (is_dated_category(s.kind) && real_kind != s.kind) {
    s.type_warning = real_kind
                         ? "contents look like " + lower_ascii(category_name(*sniffed.category))
                         : "contents not recognised - file may be damaged or mislabelled";
    s.notes.push_back(*s.type_warning);
  }
  // A name the program or its tools would take for their own clutter or unfinished copies is
  // kept with "_" in front, so no later run, health check or backup passes the file over.
  if (is_housekeeping(s.new_name)) s.new_name = "_" + s.new_name;

  // Date.
  std::optional<double> duration;
  if (is_dated_category(s.kind)) {
    MediaInfo info = media_info(contents, sniffed.format);
    s.date = info.date;
    duration = info.length;
    DateSource from_sidecar = DateSource::none;
    if (s.date) {
      s.date_from = DateSource::inside_file;
      s.date_detail = std::move(info.date_place);
    } else if ((s.date = sidecar_date(file, open_sidecar, from_sidecar, s.date_detail))) {
      s.date_from = from_sidecar;
    } else if ((s.date = filename_date(file.displayed))) {
      s.date_from = DateSource::file_name;
    } else {
      s.date_from = DateSource::none;
    }
  }

  s.damage = damage_check(contents, sniffed.format);
  bool impossible_length = false;
  if (duration && *duration > MAX_VIDEO_SECONDS) {
    duration.reset();  // a length field no camera writes: unknown, and a sign of damage
    impossible_length = true;
  }
  if (impossible_length && !s.damage) s.damage = IMPOSSIBLE_LENGTH;
  if (s.damage) s.notes.push_back("may be damaged: " + *s.damage);

  s.is_clip = step.pairing == FileStep::Pairing::clip && s.kind == Kind::videos && duration &&
              *duration <= LIVE_PHOTO_MAX_SECONDS;

  // Special folders: edited, then screenshots, then films and TV.
  std::string app, screenshot;
  s.length = duration;
  if (s.kind == Kind::videos && !s.is_clip) app = editing_app(contents, sniffed.format);
  if (is_dated_category(s.kind) && !s.is_clip && app.empty())
    screenshot =
        screenshot_reason(step.path, s.kind == Kind::photos ? Category::photos : Category::videos,
                          sniffed.format, file.displayed, contents);
  if (!app.empty()) {
    s.kind = Kind::edited;
    s.notes.push_back("made with " + app);
  } else if (!screenshot.empty()) {
    s.kind = Kind::screenshots;
    s.notes.push_back("screenshot or screen recording (" + screenshot + ")");
  } else if (s.kind == Kind::videos && !s.is_clip) {
    if (!s.length && !impossible_length) {
      s.length = video_length(contents, sniffed.format);
      if (s.length && *s.length > MAX_VIDEO_SECONDS) {
        s.length.reset();
        if (!s.damage) {
          s.damage = IMPOSSIBLE_LENGTH;
          s.notes.push_back("may be damaged: " + *s.damage);
        }
      }
    }
    std::string film = film_or_tv(file.displayed, s.length, found.size);
    if (!film.empty()) {
      s.kind = Kind::films_tv;
      s.notes.push_back("looks like TV or a film (" + film + ")");
    } else {
      s.check_reason = worth_checking(file.displayed, s.length, found.size);
    }
  }
  s.label = s.is_clip ? CLIP_LABEL : kind_info(s.kind).label;
  return s;
}

void CopyRun::report(const FileInHand& file, const Sorting& s, const Fingerprint& found,
                     const fs::path& target, const std::string& status) {
  const fs::path& path = file.step.path;
  std::string status_text = status;
  if (!s.notes.empty()) status_text += "; " + joined(s.notes);
  reports_.unique->write_row({cell(shown(path)), cell(shown(target)), s.label,
                              s.date ? format_date(*s.date) : "", date_source_text(s.date_from),
                              std::to_string(found.size), found.md5, found.sha256,
                              cell(status_text)});
  tally_.kept(path, target, s, found.size);
  if (s.damage) {
    reports_.damaged->write_row({cell(shown(path)), cell(shown(target)), cell(*s.damage)});
    ++tallies_.damaged;
  }
  if (s.kind == Kind::films_tv) ++tallies_.films_tv;
  if (s.kind == Kind::screenshots) ++tallies_.screenshots;
  if (s.kind == Kind::edited) ++tallies_.edited;
  if (!s.check_reason.empty()) {
    reports_.videos->write_row({cell(shown(path)), cell(shown(target)), length_text(s.length),
                                std::to_string(found.size), cell(s.check_reason)});
    ++tallies_.check_videos;
  }
  ++counts_.unique;
  tallies_.bytes += found.size;
  if (s.type_fixed) ++tallies_.type_fixed;
  if (s.type_warning) ++tallies_.type_warnings;
  if (s.is_clip) ++tallies_.live_clips;
  if (is_dated_category(s.kind)) {
    if (s.date_from == DateSource::inside_file)
      ++tallies_.dated_inside;
    else if (s.date_from == DateSource::file_name)
      ++tallies_.dated_name;
    else if (s.date_from == DateSource::xmp_sidecar || s.date_from == DateSource::takeout)
      ++tallies_.dated_sidecar;
    else
      ++tallies_.undated;
  }
}

}  // namespace sortwell
