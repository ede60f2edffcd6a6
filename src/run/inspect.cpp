/*
 * Works out what a copy run would decide for one file by passing it through the run's own stages,
 * without writing anything. The constructor may open a Clean folder's index read-only, along with
 * that folder's drive names. `inspect` lists the file's folder so that pairing matches the walk,
 * then `State::inspect_step` runs leave-out, fingerprint, the kept-copy check, sorting and
 * free-name choice. A clip or sidecar first has the photo it follows decided through
 * `decide_partner`, whose `Decided` result carries that photo's target and duplicate flag.
 * `inspection_lines` and `inspection_json` turn one `Inspection` into readable lines or a single
 * JSON line.
 */
#include "run/inspect.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "base/errors.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "media/date.h"
#include "media/sorting.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "run/copy_run_state.h"
#include "run/inspect_state.h"
#include "store/sqlite.h"

namespace sortwell {

namespace {

// Names that no file takes: the answers for an empty Clean folder.
bool never_taken(const fs::path&) {
  // Returning false for every path makes `free_place` treat each wanted name as free, so names
  // come out as they would in an empty folder.
  return false;
}

}  // namespace


// Without a Clean folder, `clean_io`, `db` and `index` stay empty: `inspect_step` then skips the
// kept-copy check and picks names against `never_taken`. A missing index file, or any
// `SqliteError` while opening it, becomes `CleanUnreadable`.
Inspector::Inspector(const std::optional<fs::path>& clean) : state_(std::make_unique<State>()) {
  if (!clean) return;
  state_->clean_io = long_path(*clean);
  // The names are compared with the case rule `name_case_of` gives for this folder, so a later
  // taken check matches names the way this drive does.
  state_->clean_names = DriveNames(name_case_of(*state_->clean_io));
  fs::path index = *state_->clean_io / "Reports" / INDEX_NAME;
  if (!exists_no_follow(index))
    throw CleanUnreadable("No Clean folder index at " + shown(index) + ".");
  try {
    // Read-only: looking never changes a Clean folder.
    state_->db = std::make_unique<Database>(sqlite_uri(index, "mode=ro"),
                                            Database::Mode::read_only_uri, 1000);
    state_->index = std::make_unique<KeptTable>(*state_->db);
  } catch (const SqliteError& error) {
    throw CleanUnreadable("The index of " + shown(*clean) + " cannot be read: " + describe(error));
  }
}

Inspector::~Inspector() = default;

// The target's whole folder feeds `folder_file_steps`, so its clip, sidecars and photo are paired
// exactly as the walk pairs them.
Inspection Inspector::inspect(const fs::path& path) {
  fs::path absolute = fs::absolute(path);
  fs::path folder = absolute.parent_path();
  std::string name = path_bytes(absolute.filename());
  // The file's folder decides its pairing, as the walk does: its clip and sidecars.
  std::vector<std::string> names;
  try {
    // An unlistable folder leaves `names` empty, and the file is then looked at alone.
    names = list_folder(long_path(folder)).files;
  } catch (const fs::filesystem_error&) {
    // A folder that cannot be listed: the file alone.
  }
  // The name is added when the listing lacks it (a failed listing, or a listing that missed it),
  // so it is always among the names handed to `folder_file_steps`.
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  sort_folded(names);
  std::vector<FileStep> steps = folder_file_steps(long_path(folder), names, SpecialPlace{});
  auto step =
      std::find_if(steps.begin(), steps.end(), [&](const FileStep& s) { return s.name == name; });
  Decided decided;
  // The starting depth is 0, and this `Decided` is discarded because nothing follows the inspected
  // file. `path` is replaced with the absolute form the caller gave.
  Inspection result = state_->inspect_step(*step, steps, decided, 0);
  result.path = shown(absolute);
  return result;
}

// Inspects the named partner only to learn its `Decided`; its `Inspection` is thrown away. A name
// with no step, or a call at depth 2 or more, returns an empty `Decided`. A chain therefore nests
// at most two partner inspections, for example depth 0 → 1 → 2 and then stops.
Decided Inspector::State::decide_partner(const std::string& name,
                                         const std::vector<FileStep>& steps, int depth) {
  Decided decided;
  auto step =
      std::find_if(steps.begin(), steps.end(), [&](const FileStep& s) { return s.name == name; });
  if (step != steps.end() && depth < 2) inspect_step(*step, steps, decided, depth + 1);
  return decided;
}

// `step` must be an element of `steps`, because its index `at` is taken from its address. Any
// exception except `Interrupted` ends up in `out.error`; `Interrupted` is rethrown so that a stop
// request still ends the work.
Inspection Inspector::State::inspect_step(const FileStep& step, const std::vector<FileStep>& steps,
                                          Decided& decided, int depth) {
  Inspection out;
  out.path = shown(step.path);
  try {
    Prepared prepared;
    // `open_entry` is set only while `inspect_archive` runs, and stages an archive entry.
    // Otherwise the file is opened from the drive without following links.
    if (open_entry) {
      open_entry(step, prepared);
    } else {
      OpenAttempt opened = File::open_no_follow(step.path);
      prepared.is_link = opened.is_link;
      prepared.open_error = opened.error;
      if (opened.file) {
        prepared.file = std::make_shared<const File>(std::move(*opened.file));
        prepared.status = prepared.file->status();
      }
    }
    FileInHand file{step,    prepared,    display_name(step.path), step.name, false, std::nullopt,
                    nullptr, std::nullopt};
    if (entry_dates) file.sidecar_date = entry_dates(step);

    // The file it follows decides first: a clip goes beside its photo, a sidecar beside its
    // photo, or nowhere when that photo is kept already.
    // A clip comes right after its photo in the walk's order.
    std::size_t at = static_cast<std::size_t>(&step - steps.data());
    std::optional<SidecarOwner> owner;
    // A clip's photo is the step just before it. For steps `[IMG_1.HEIC, IMG_1.MOV]`, `at` is 1
    // and the photo is `IMG_1.HEIC`. The photo's target becomes `photo_kept`, which places the
    // clip beside it.
    if (step.pairing == FileStep::Pairing::clip && at > 0) {
      const FileStep& photo = steps[at - 1];
      out.live_photo_partner = photo.name;
      file.photo_kept = decide_partner(photo.name, steps, depth).target;
    } else if (step.pairing == FileStep::Pairing::sidecar) {
      Decided photo = decide_partner(step.sidecar_of, steps, depth);
      out.sidecar_of = step.sidecar_of;
      // An owner exists only when the photo got a target or was a duplicate. It lives in this
      // scope, and `file.owner` points into it.
      if (photo.target || photo.duplicate)
        owner = SidecarOwner{shown(step.path.parent_path() / step.sidecar_of), photo.target,
                             photo.duplicate};
      if (owner) file.owner = &*owner;
    } else if (step.pairing == FileStep::Pairing::photo && at + 1 < steps.size()) {
      out.live_photo_partner = steps[at + 1].name;
    }
    for (const Sidecar& sidecar : step.sidecars.travel) out.sidecars.push_back(sidecar.name);

    // `sniffed` starts empty and is handed to `left_out_reason`. `real_type` and `name_agrees`
    // read it afterwards.
    Sniffed sniffed;
    // This size comes from the open file's status. It is the only size reported when the file is
    // left out before fingerprinting.
    if (prepared.file) out.size = prepared.file->status().size;
    out.name_type = category_name(category_of(step.name));
    std::optional<std::string> reason = left_out_reason(file, sniffed);
    // As the copy run: the sidecar of a photo kept already joins it unless one is there.
    if (!reason && owner && owner->duplicate && owner->kept &&
        exists_no_follow(child_path(owner->kept->parent_path(), sidecar_name(file))))
      reason = SIDECAR_OF_KEPT;
    if (reason) {
      out.left_out = *reason;
      // Only `SIDECAR_OF_KEPT` marks a duplicate; every other reason leaves `decided` empty for
      // any follower.
      decided.duplicate = *reason == SIDECAR_OF_KEPT;
      return out;
    }
    const File& source = *prepared.file;
    // Falls back from the exact format, to the lower-cased category, to `"unknown"`.
    out.real_type = sniffed.format ? std::string(format_name(*sniffed.format))
                    : sniffed.category ? lower_ascii(category_name(*sniffed.category))
                                       : "unknown";
    out.name_agrees = sniffed.category && *sniffed.category == category_of(step.name);
    Fingerprint found = fingerprint(source);
    out.size = found.size;
    out.md5 = found.md5;
    out.sha256 = found.sha256;

    // Kept already: as a dry run checks a kept copy, by its row and its size on the drive.
    if (index) {
      // A kept copy counts only if the index row for the SHA-256 has the same size, and the file
      // at that place is regular with that size too. Failing either test, the file is sorted as
      // new.
      if (std::optional<KeptRow> row = index->find(found.sha256); row && row->size == found.size) {
        fs::path kept = CleanPath(row->destination).on_drive(*clean_io);
        std::error_code error;
        FileStatus status = link_status(kept, error);
        if (!error && status.is_regular && status.size == found.size) {
          out.kept_as = shown(kept);
          // A clip or sidecar that follows this file then goes beside the kept copy.
          decided.duplicate = true;
          decided.target = kept;
          return out;
        }
      }
    }

    // Sidecars that cannot be opened yield `nullptr`.
    SidecarOpener open = [](const fs::path& p) -> std::shared_ptr<const File> {
      OpenAttempt sidecar = File::open_no_follow(p);
      if (!sidecar.file) return nullptr;
      return std::make_shared<const File>(std::move(*sidecar.file));
    };
    FileReader contents(source);
    Sorting sorting = sort_file(file, contents, sniffed, found, {}, open);
    if (sorting.date) out.date = format_date(*sorting.date);
    out.date_from = date_source_text(sorting.date_from);
    // The detail text depends on the source: the inside detail plus the format, the displayed
    // name, the reason no date was found, or the raw detail.
    if (sorting.date_from == DateSource::inside_file)
      out.date_detail = (sorting.date_detail.empty() ? "the date" : sorting.date_detail) + "; " +
                        (sniffed.format ? std::string(format_name(*sniffed.format)) : "") + " file";
    else if (sorting.date_from == DateSource::file_name)
      out.date_detail = "the name " + file.displayed;
    else if (sorting.date_from == DateSource::none)
      out.date_detail = "no date inside the file, in a sidecar or in its name" +
                        (sorting.date_detail.empty() ? "" : " (" + sorting.date_detail + ")");
    else
      out.date_detail = sorting.date_detail;
    out.category = sorting.label;
    out.signs = sorting.notes;
    // A check reason is shown as one more sign, prefixed with "worth a look: ".
    if (!sorting.check_reason.empty()) out.signs.push_back("worth a look: " + sorting.check_reason);
    out.length = sorting.length;
    out.damage = sorting.damage;

    IsTaken on_drive = [this](const fs::path& p) { return clean_names.on_drive(p); };
    // With a Clean folder, a name is taken when the drive already has it. Without one,
    // `shown_base()` is an empty path, so `folder` comes out relative with forward slashes.
    IsTaken taken = clean_io ? on_drive : IsTaken(never_taken);
    fs::path target = free_place(file, sorting, shown_base(), taken);
    // Recorded so that a clip or sidecar following this file is placed beside this target.
    decided.target = target;
    fs::path where = target.parent_path();
    out.folder = clean_io ? shown(where) : where.generic_string();
    out.name = display_name(target);
  } catch (const Interrupted&) {
    throw;
  } catch (const std::exception& error) {
    out.error = explain(error, step.path);
  }
  return out;
}

// The first line is the path; each later line is an indented "label: value". An error, a left-out
// reason or a kept copy ends the list early.
std::vector<std::string> inspection_lines(const Inspection& i) {
  std::vector<std::string> lines{i.path};
  auto add = [&](const std::string& label, const std::string& value) {
    lines.push_back("  " + label + ": " + value);
  };
  if (i.error) {
    add("Cannot be read", *i.error);
    return lines;
  }
  if (i.sidecar_of) add("Sidecar of", *i.sidecar_of);
  if (i.left_out) {
    add("Size", size_text(i.size));
    add("Left out", *i.left_out);
    return lines;
  }
  add("Size",
      i.size < 1024 ? size_text(i.size) : size_text(i.size) + " (" + thousands(i.size) + " bytes)");
  add("SHA-256", i.sha256);
  add("Real type", i.real_type + (i.name_agrees ? " (the name agrees)"
                                                : " (the name says " + i.name_type + ")"));
  if (i.kept_as) {
    add("Already in the Clean folder", *i.kept_as + " (a duplicate: not copied)");
    return lines;
  }
  // An empty `date_from` comes from an absent date source, which is shown as an undated category.
  // A non-empty one without a date means the search found none.
  add("Date", i.date ? *i.date + " from " + i.date_from + " (" + i.date_detail + ")"
                     : (i.date_from.empty() ? "not dated (" + i.category + " are not dated)"
                                            : "none: " + i.date_detail));
  add("Category", i.category);
  add("Would go to", i.folder + "/" + i.name);
  for (const auto& sign : i.signs) add("Sign", sign);
  if (i.live_photo_partner) add("Live Photo partner", *i.live_photo_partner);
  for (const auto& sidecar : i.sidecars) add("Sidecar", sidecar);
  if (i.length) add("Length", length_text(i.length));
  add("Damage check", i.damage ? *i.damage : "looks complete");
  return lines;
}

// `path` and `error` are always present. The other keys appear only when there is no error, and
// absent optionals become JSON `null`.
std::string inspection_json(const Inspection& i) {
  using nlohmann::json;
  auto text = [](const std::optional<std::string>& value) {
    return value ? json(*value) : json(nullptr);
  };
  json out = {{"path", i.path}, {"error", text(i.error)}};
  if (!i.error) {
    out["left_out"] = text(i.left_out);
    out["size"] = i.size;
    out["md5"] = i.md5;
    out["sha256"] = i.sha256;
    out["real_type"] = i.real_type;
    out["name_type"] = i.name_type;
    out["name_agrees"] = i.name_agrees;
    out["date"] = text(i.date);
    out["date_from"] = i.date_from;
    out["date_detail"] = i.date_detail;
    out["category"] = i.category;
    out["folder"] = i.folder;
    out["name"] = i.name;
    out["signs"] = i.signs;
    out["live_photo_partner"] = text(i.live_photo_partner);
    out["sidecars"] = i.sidecars;
    out["sidecar_of"] = text(i.sidecar_of);
    // Length is written as a number of seconds, or `null`.
    out["length_seconds"] = i.length ? json(*i.length) : json(nullptr);
    out["damage"] = text(i.damage);
    out["kept_as"] = text(i.kept_as);
  }
  // Names that are not UTF-8 are shown escaped, so the text always is.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace sortwell
