// One file through the copy run: leave it out, recognise it as a duplicate of a kept file, or
// sort it, name it, copy and verify it (or, in a dry run, reserve its name), record it in the
// index and report it.
#include <algorithm>

#include "base/errors.h"
#include "base/unicode.h"
#include "media/dates.h"
#include "media/formats.h"
#include "media/sorting.h"
#include "platform/file.h"
#include "run/copy_run_state.h"
#include "store/placement.h"

namespace sortwell {

namespace {

// Folder of each kind under the Clean folder, and whether it has dated subfolders.
struct KindFolder {
  std::string_view kind;
  std::string_view folder;
  bool dated;
};
constexpr KindFolder KIND_FOLDERS[] = {
    {"Photos", "Photos", true},
    {"Videos", "Videos", true},
    {EDITED, "My edited videos", true},
    {SCREENSHOTS, "Not from my camera/Screenshots", true},
    {FILMS_TV, "Not from my camera/Films and TV", false},
    {"Music", "Music", false},
    {"Documents", "Documents", false},
    {"Other", "Other", false},
};

const KindFolder& kind_folder(const std::string& kind) {
  for (const auto& entry : KIND_FOLDERS)
    if (entry.kind == kind) return entry;
  return KIND_FOLDERS[7];
}

bool is_dated_category(const std::string& kind) {
  return kind == "Photos" || kind == "Videos";
}

std::string joined(const std::vector<std::string>& notes) {
  std::string text;
  for (const auto& n : notes) text += (text.empty() ? "" : "; ") + n;
  return text;
}

}  // namespace

bool CopyRun::taken_in_dry_run(const fs::path& candidate) {
  return exists_no_follow(candidate) || index->is_reserved(name_key(candidate));
}

bool CopyRun::is_taken(const fs::path& candidate) {
  return dry_run ? taken_in_dry_run(candidate) : exists_no_follow(candidate);
}

std::pair<Fingerprint, FoundBy> CopyRun::fingerprint_for(const fs::path& path,
                                                         const FileStatus& status, bool fresh) {
  std::string key = shown(path);
  if (!fresh) {
    if (auto remembered = memory->lookup(key, status.size, status.mtime_ns))
      return {*remembered, FoundBy::memory};
    if (auto known = from_earlier_clean(earlier_cleans, path, status))
      return {*known, FoundBy::clean};
  }
  Fingerprint found = fingerprint(path);
  memory->remember(key, status.mtime_ns, found);
  return {found, FoundBy::read};
}

bool CopyRun::kept_copy_ok(const KeptRow& row, const Fingerprint& expected) {
  if (row.checked_run == run_id) return true;
  try {
    fs::path kept = resolve_kept(destination_io, row.destination);
    std::error_code error;
    FileStatus status = link_status(kept, error);
    if (error || !status.is_regular) return false;
    bool good;
    if (dry_run) {
      good = status.size == expected.size;
    } else if (!reread && row.kept_size && row.kept_mtime_ns &&
               static_cast<std::uint64_t>(*row.kept_size) == status.size &&
               *row.kept_mtime_ns == status.mtime_ns) {
      good = true;  // unchanged since it was verified
    } else {
      Fingerprint now = fingerprint(kept);
      good = now.size == expected.size && now.sha256 == expected.sha256;
    }
    if (good)
      index->mark_checked(row.sha256, run_id, static_cast<std::int64_t>(status.size),
                          status.mtime_ns);
    return good;
  } catch (const SqliteError&) {
    throw;  // the index itself failed: not a verdict on the kept copy
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<fs::path> CopyRun::process(const fs::path& path, FileOptions options) {
  // 1. The name people know the file by. Names that are not UTF-8 are shown escaped; the kept
  // copy takes that readable name, so the index and the Clean folder agree.
  std::string disk_name = path.filename().native();
  std::string displayed = options.shown_name ? *options.shown_name : display_name(path);

  // 2. Leave-out tests.
  if (options.trashed) {
    skip(path, LIBRARY_TRASHED);
    return std::nullopt;
  }
  std::error_code status_error;
  FileStatus status = link_status(path, status_error);
  if (status_error) throw fs::filesystem_error("Cannot read file status", path, status_error);
  size_in_hand = status.size;
  if (status.is_link) {
    skip(path, "Linked file (symlink) - not copied");
    return std::nullopt;
  }
  if (disk_name == ".DS_Store") {
    skip(path, "Mac folder settings file (.DS_Store) - not copied");
    return std::nullopt;
  }
  if (lower_ascii(extension_of(disk_name)) == ".aae") {
    skip(path, "iPhone edit record (.AAE) - not a picture, not copied");
    return std::nullopt;
  }
  if (status.size == 0) {
    skip(path, "Empty (zero-byte) file - nothing to keep");
    return std::nullopt;
  }
  File file = File::open(path);
  FileReader contents(file);
  Sniffed sniffed = sniff(read_head(contents), status.size);
  if (sniffed.apple_double) {
    skip(path, "Mac metadata file (not a real photo or video) - not copied");
    return std::nullopt;
  }

  // 3. Fingerprint.
  auto [found, found_by] = fingerprint_for(path, status, options.fresh);
  std::vector<std::string> notes;

  // 4. Duplicate test.
  std::optional<KeptRow> row = index->find(found.sha256);
  if (row && row->size == found.size) {
    if (kept_copy_ok(*row, found)) {
      if (found_by == FoundBy::clean) {
        ++extra.from_clean;
        extra.from_clean_bytes += found.size;
      }
      fs::path kept = resolve_kept(destination_io, row->destination);
      duplicates_report->write_row({cell(shown(path)), cell(row->source), cell(shown(kept)),
                                    std::to_string(found.size), found.md5, found.sha256});
      ++counts.duplicates;
      extra.duplicate_bytes += found.size;
      return kept;
    }
    notes.push_back("earlier kept copy was missing or changed");
  }

  // 5. An earlier Clean folder's record is not enough to keep a file: read it in full.
  if (found_by == FoundBy::clean) {
    options.fresh = true;
    return process(path, options);
  }

  // 6-7. Kind and real type.
  std::string kind = category_name(category_of(disk_name));
  std::string new_name = displayed;
  bool type_fixed = false, type_warning = false;
  std::optional<std::string> real_kind;
  if (sniffed.category) real_kind = category_name(*sniffed.category);
  if (kind == "Other" && real_kind) {
    kind = *real_kind;
    std::string ext = sniffed.extension.value_or("");
    new_name = displayed + ext;
    type_fixed = true;
    notes.push_back("real type found from contents (" + ext + " added to name)");
  } else if (is_dated_category(kind) && real_kind != kind) {
    type_warning = true;
    notes.push_back(real_kind ? "contents look like " + lower_ascii(*real_kind)
                              : "contents not recognised - file may be damaged or mislabelled");
  }

  // 8. Date.
  std::optional<Date> date;
  std::optional<double> duration;
  std::string date_from;
  if (is_dated_category(kind)) {
    MediaInfo info = media_info(contents, sniffed.format);
    date = info.date;
    duration = info.length;
    if (date) {
      date_from = "inside file";
    } else if ((date = filename_date(displayed))) {
      date_from = "file name";
    } else {
      date_from = "none";
    }
  }

  // 9. Damage.
  std::optional<std::string> damage = damage_check(contents, sniffed.format);
  if (damage) notes.push_back("may be damaged: " + *damage);

  // 10. Live Photo clip.
  bool is_clip =
      options.clip_of && kind == "Videos" && duration && *duration <= LIVE_PHOTO_MAX_SECONDS;

  // 11. Special folders.
  std::string app, screenshot, check_reason;
  std::optional<double> length = duration;
  if (kind == "Videos" && !is_clip) app = editing_app(contents, sniffed.format);
  if (is_dated_category(kind) && !is_clip && app.empty())
    screenshot = screenshot_reason(path, kind == "Photos" ? Category::photos : Category::videos,
                                   sniffed.format, displayed, contents);
  if (!app.empty()) {
    kind = EDITED;
    notes.push_back("made with " + app);
  } else if (!screenshot.empty()) {
    kind = SCREENSHOTS;
    notes.push_back("screenshot or screen recording (" + screenshot + ")");
  } else if (kind == "Videos" && !is_clip) {
    if (!length) length = video_length(contents, sniffed.format);
    std::string film = film_or_tv(displayed, length, found.size);
    if (!film.empty()) {
      kind = FILMS_TV;
      notes.push_back("looks like TV or a film (" + film + ")");
    } else {
      check_reason = worth_checking(displayed, length, found.size);
    }
  }

  // 12. Folder.
  const KindFolder& where = kind_folder(kind);
  fs::path folder = destination_io / std::string(where.folder);
  if (where.dated) folder /= date_folder(date);

  // 13. Name choice and label.
  std::string label = kind;
  auto taken = [this](const fs::path& p) { return is_taken(p); };
  Choose choose = [&, folder] { return available_name(folder, new_name, taken); };
  if (is_clip) {
    label = CLIP_LABEL;
    const std::optional<fs::path>& photo = *options.clip_of;
    if (photo) {
      fs::path photo_folder = photo->parent_path();
      fs::path wanted =
          photo_folder / (stem_of(photo->filename().native()) + extension_of(disk_name));
      choose = [&, photo_folder, wanted] {
        return is_taken(wanted) ? available_name(photo_folder, wanted.filename().native(), taken)
                                : wanted;
      };
    } else {
      fs::path clip_folder = destination_io / "Photos" / date_folder(date);
      choose = [&, clip_folder] { return available_name(clip_folder, new_name, taken); };
    }
  } else if (options.clip_suffix && kind == "Photos") {
    std::string suffix = *options.clip_suffix;
    choose = [&, folder, suffix] { return available_pair(folder, new_name, suffix, taken); };
  }

  // 14. Place.
  fs::path target;
  std::string status_text;
  std::optional<std::int64_t> kept_size, kept_mtime_ns;
  if (dry_run) {
    target = choose();
    index->reserve(name_key(target));
    status_text = "would copy";
  } else {
    check_drives(found.size);
    try {
      target = verified_copy(path, staging, found, choose);
    } catch (const CopyMismatch&) {
      if (found_by != FoundBy::memory) throw;
      // The remembered fingerprint no longer matches the file: read it again.
      memory->forget(shown(path), found.size);
      options.fresh = true;
      return process(path, options);
    }
    FileStatus placed = link_status(target);
    kept_size = static_cast<std::int64_t>(placed.size);
    kept_mtime_ns = placed.mtime_ns;
    status_text = "copied and verified";
  }

  // 15. Record.
  index->register_kept(found.sha256, found.size, shown(path),
                       stored_location(destination_io, target), run_id, kept_size, kept_mtime_ns);

  // 16-20. Reports.
  if (!notes.empty()) status_text += "; " + joined(notes);
  unique_report->write_row({cell(shown(path)), cell(shown(target)), label,
                            date ? format_date(*date) : "", date_from, std::to_string(found.size),
                            found.md5, found.sha256, cell(status_text)});
  if (damage) {
    damaged_report->write_row({cell(shown(path)), cell(shown(target)), cell(*damage)});
    ++extra.damaged;
  }
  if (kind == FILMS_TV) ++extra.films_tv;
  if (kind == SCREENSHOTS) ++extra.screenshots;
  if (kind == EDITED) ++extra.edited;
  if (!check_reason.empty()) {
    videos_report->write_row({cell(shown(path)), cell(shown(target)), length_text(length),
                              std::to_string(found.size), cell(check_reason)});
    ++extra.check_videos;
  }

  // 21. Tallies.
  ++counts.unique;
  extra.bytes += found.size;
  if (type_fixed) ++extra.type_fixed;
  if (type_warning) ++extra.type_warnings;
  if (label == CLIP_LABEL) ++extra.live_clips;
  if (is_dated_category(kind)) {
    if (date_from == "inside file")
      ++extra.dated_inside;
    else if (date_from == "file name")
      ++extra.dated_name;
    else
      ++extra.undated;
  }
  return target;
}

}  // namespace sortwell
