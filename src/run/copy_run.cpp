// The copy run's frame: setting up, counting, the walk, the run's shared operations, and the
// closing steps that always write the summary and send "done".
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>

#include "base/errors.h"
#include "base/unicode.h"
#include "media/sorting.h"
#include "platform/folder_scan.h"
#include "run/copy_run_state.h"
#include "store/placement.h"

namespace sortwell {

namespace {

std::string plain_path_text(const fs::path& path) {
  return readable_utf8(path.native());
}

}  // namespace

void run_job(const fs::path& source, const fs::path& destination, RunMode mode, EventQueue& events,
             const StopFlag& stop, Reread reread) {
  try {
    CopyRun(source, destination, mode, events, stop, reread).run();
  } catch (const std::exception& error) {
    // Only reached if even the run's own closing could not work (no memory for a string).
    events.put({JobEvent::Kind::done, "RUN FAILED: " + describe(error), {}});
  } catch (...) {
    events.put({JobEvent::Kind::done, "RUN FAILED: Error", {}});
  }
}

CopyRun::CopyRun(const fs::path& source, const fs::path& destination, RunMode mode,
                 EventQueue& events, const StopFlag& stop, Reread reread)
    : source(source),
      destination(destination),
      dry_run(mode == RunMode::dry_run),
      events(events),
      stop(stop),
      reread(reread == Reread::yes),
      clock(monotonic_seconds()),
      meter(0) {
  time_t now = ::time(nullptr);
  started = local_time_text(now, "%Y-%m-%d %H:%M:%S");
  run_id = local_time_text(now, "%Y%m%d_%H%M%S") + "_" + uuid_hex().substr(0, 6);
  mode_name = dry_run ? "dry_run" : "copy";
  source_io = long_path(source);
  destination_io = long_path(destination);
  report_root = destination_io / "Reports";
  staging = report_root / TEMP_FOLDER;
  report_folder = report_root / (run_id + "_" + mode_name);
}

void CopyRun::run() {
  try {
    set_up();
    walk();
    current.clear();
    result = stop ? "Stopped by user" : "Finished";
  } catch (const RunAborted& error) {
    result = "Stopped early: " + std::string(error.what());
  } catch (const std::exception& error) {
    result = "RUN FAILED: " + describe(error);
  } catch (...) {
    result = "RUN FAILED: Error";
  }
  std::vector<std::string> cleanup_problems;
  std::uint64_t kept_total = 0;
  close(cleanup_problems, kept_total);
  std::vector<std::string> lines = summary_lines(cleanup_problems, kept_total);
  if (report_folder_made) {
    try {
      std::ofstream out(report_folder / "summary.txt", std::ios::binary);
      out << "\xEF\xBB\xBF";
      const char* line_end = CURRENT_OS == Os::windows ? "\r\n" : "\n";
      for (const auto& line : lines) out << line << line_end;
    } catch (...) {
      // A summary that cannot be written is not worth failing the run's end for.
    }
  }
  for (std::size_t i = 6; i < lines.size(); ++i) notify(lines[i]);
  events.put({JobEvent::Kind::done, result, {}});
}

void CopyRun::set_up() {
  fs::create_directories(report_root);
  if (!fs::create_directory(report_folder))
    throw fs::filesystem_error("Report folder already exists", report_folder,
                               std::make_error_code(std::errc::file_exists));
  report_folder_made = true;
  events.put({JobEvent::Kind::report_folder, shown(report_folder), {}});

  auto report = [&](const char* name, std::vector<std::string> columns) {
    auto writer = std::make_unique<CsvWriter>(report_folder / name, columns);
    handles.push_back(writer.get());
    return writer;
  };
  unique_report =
      report("unique_files.csv", {"source", "destination", "category", "date_taken", "date_from",
                                  "size_bytes", "md5", "sha256", "status"});
  duplicates_report = report("duplicates.csv", {"duplicate_source", "kept_source",
                                                "kept_destination", "size_bytes", "md5", "sha256"});
  errors_report = report("errors.csv", {"source", "review_copy", "reason"});
  skipped_report = report("skipped.csv", {"path", "reason"});
  damaged_report = report("possibly_damaged.csv", {"source", "destination", "reason"});
  videos_report =
      report("check_these_videos.csv", {"source", "destination", "length", "size_bytes", "why"});

  memory_db = open_memory(report_root / CACHE_NAME);
  memory = std::make_unique<FingerprintMemory>(*memory_db, !reread);

  fs::path index_path = report_root / INDEX_NAME;
  if (dry_run) {
    std::string pattern = (fs::temp_directory_path() / "sortwell-dry-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw fs::filesystem_error("Cannot make a temporary folder", pattern,
                                 std::error_code(errno, std::generic_category()));
    dry_run_folder = fs::path(pattern);
    index_db = open_dry_run_index(index_path, *dry_run_folder);
  } else {
    index_db = open_real_index(index_path);
    int removed = remove_leftover_partials(destination_io, staging);
    if (removed > 0)
      notify("Removed " + std::to_string(removed) +
             " unfinished temporary file(s) left by an earlier interrupted run.");
  }
  index = std::make_unique<KeptIndex>(*index_db);

  notify(dry_run ? "Starting DRY RUN (nothing will be copied)." : "Starting verified copy.");
  notify("Reports: " + shown(report_folder));
  if (reread) notify("Re-reading every file (remembered fingerprints are not used this time).");

  notify("Counting files...");
  auto [files, bytes] =
      count_source(source_io, stop, [this](std::uint64_t f, std::uint64_t b) { tick(f, b); });
  extra.total_files = files;
  meter = Meter(bytes);
  notify("Found " + thousands(files) + " files (" + size_text(bytes) + ").");
}

void CopyRun::walk() {
  // Top-down, depth first, subfolders in the order the filter gives them.
  std::vector<fs::path> pending = {source_io};
  while (!pending.empty()) {
    if (stop) return;
    fs::path folder = std::move(pending.back());
    pending.pop_back();
    walk_folder(folder, pending);
  }
}

void CopyRun::walk_folder(const fs::path& folder, std::vector<fs::path>& pending) {
  FolderEntries entries;
  try {
    entries = list_folder(folder);
  } catch (const fs::filesystem_error& error) {
    walk_error(error);
    return;
  }
  SpecialPlace where = special_place(source_io, folder, &known_libraries);
  std::optional<std::set<std::string>> allowed = allowed_subfolders(where.kind, where.place);
  std::string reason = where.kind == "photos" ? LIBRARY_SKIPPED : SYSTEM_LIBRARY_SKIPPED;

  std::vector<std::string> subfolders = usable_folders(
      folder, entries.folders, [this](const fs::path& p, const std::string& r) { skip(p, r); },
      [this](const fs::path& p, const std::string& r) { folder_problem(p, r); }, allowed, reason);
  for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
    pending.push_back(folder / *it);

  if (!allowed && !reread && link_status(folder / "Reports" / INDEX_NAME).exists) {
    CleanRecords records = earlier_clean_records(folder);
    std::size_t count = records.size();
    earlier_cleans.push_back(
        EarlierClean{earlier_clean_prefix(folder), folder, std::move(records)});
    notify("Found a Clean folder made by this program inside the source: " + shown(folder) +
           ". Its Reports folder is left out, and its files are matched using its own records (" +
           thousands(count) +
           " files) instead of being read again. Any that are not already in the destination "
           "are read and copied in full.");
  }

  std::vector<std::string> names = std::move(entries.files);
  std::stable_sort(names.begin(), names.end(), folded_less);

  if (allowed) {
    if (where.kind == "photos" && where.place && where.place->empty())
      library_names.open_library(
          folder, staging, [this](const std::string& t) { notify(t); }, extra.libraries);
    for (const auto& name : names) skip(folder / name, reason);
    return;
  }

  std::map<std::string, std::string> pairs = live_photo_pairs(names);
  std::set<std::string> clips;
  for (const auto& [photo, clip] : pairs) clips.insert(clip);

  for (const auto& name : names) {
    if (stop) return;
    if (clips.count(name)) continue;
    RealName real = library_names.real_name(where, folder, name);
    auto pair = pairs.find(name);
    FileOptions options;
    if (pair != pairs.end()) options.clip_suffix = extension_of(pair->second);
    options.shown_name = real.name;
    options.trashed = real.trashed;
    std::optional<fs::path> kept = handle_file(folder / name, options);
    if (pair == pairs.end()) continue;
    FileOptions clip_options;
    clip_options.clip_of = kept;
    if (real.name) clip_options.shown_name = stem_of(*real.name) + extension_of(pair->second);
    clip_options.trashed = real.trashed;
    handle_file(folder / pair->second, clip_options);
  }
}

void CopyRun::notify(const std::string& text) {
  events.put({JobEvent::Kind::message, text, {}});
}

void CopyRun::flush_reports() {
  for (CsvWriter* handle : handles) handle->flush();
}

void CopyRun::progress(bool force) {
  double now = monotonic_seconds();
  if (!force && now - last < PROGRESS_INTERVAL) return;
  last = now;
  ProgressRecord record;
  record.checked = counts.checked;
  record.unique = counts.unique;
  record.duplicates = counts.duplicates;
  record.skipped = counts.skipped;
  record.problems = counts.problems;
  record.current = current;
  record.percent = meter.percent();
  record.eta_text = meter.text();
  record.total_files = extra.total_files;
  record.total_bytes = meter.total;
  record.done_bytes = meter.done;
  events.put({JobEvent::Kind::progress, "", record});
  flush_reports();
}

void CopyRun::tick(std::uint64_t files, std::uint64_t bytes) {
  double now = monotonic_seconds();
  if (now - last < PROGRESS_INTERVAL) return;
  last = now;
  ProgressRecord record;
  record.text = "Counting files: " + thousands(files) + " found (" + size_text(bytes) + ")";
  events.put({JobEvent::Kind::progress, "", record});
}

void CopyRun::check_drives(std::uint64_t needed) {
  std::error_code ignored;
  if (!fs::is_directory(source, ignored))
    throw RunAborted("The source folder can no longer be reached (drive disconnected?).");
  if (!fs::is_directory(destination, ignored))
    throw RunAborted("The destination folder can no longer be reached (drive disconnected?).");
  if (needed > 0) {
    std::uint64_t free = free_space(destination_io);
    if (free < needed + FREE_SPACE_MARGIN)
      throw RunAborted("The destination drive is nearly full (" + size_text(free) +
                       " free). Make space or use a bigger drive, then press Start again; files "
                       "already copied will not be copied again.");
  }
}

void CopyRun::skip(const fs::path& path, const std::string& reason) {
  ++counts.skipped;
  skipped_report->write_row({cell(shown(path)), cell(reason)});
}

void CopyRun::problem(const fs::path& path, const std::string& reason_given, bool copy_to_review) {
  ++counts.problems;
  std::string reason = reason_given;
  std::string review;
  if (copy_to_review) {
    if (dry_run) {
      reason += " (a real run would try to copy this file to Review)";
    } else {
      try {
        review = shown(review_copy(path, staging, destination_io / "Review"));
        reason += " (copied to Review as-is, not verified)";
      } catch (const std::exception& error) {
        reason += "; could not copy to Review: " + describe(error);
      }
    }
  }
  errors_report->write_row({cell(shown(path)), cell(review), cell(reason)});
  flush_reports();
}

void CopyRun::folder_problem(const fs::path& path, const std::string& reason) {
  problem(path, reason, false);
}

void CopyRun::walk_error(const fs::filesystem_error& error) {
  fs::path path = error.path1().empty() ? source_io : error.path1();
  // The listing's own error may already say "Cannot open folder: "; it is not said twice.
  constexpr std::string_view CANNOT_OPEN = "Cannot open folder: ";
  std::string text = describe(error);
  std::string reason = text.starts_with(CANNOT_OPEN) ? text : std::string(CANNOT_OPEN) + text;
  if (CURRENT_OS == Os::macos && error.code() == std::errc::permission_denied &&
      special_place(source_io, path).kind) {
    reason += " (macOS blocked this folder - see the log)";
    if (!hinted) {
      hinted = true;
      notify(PHOTOS_PERMISSION_HINT);
    }
  }
  folder_problem(path, reason);
}

std::optional<fs::path> CopyRun::handle_file(const fs::path& path, const FileOptions& options) {
  ++counts.checked;
  current = shown(path);
  progress(false);
  // Last of all, whatever happened: the file's size counts as done.
  struct CountDone {
    CopyRun& run;
    const fs::path& path;
    ~CountDone() {
      run.meter.add(run.size_in_hand ? *run.size_in_hand : sortwell::file_size(path));
    }
  } count_done{*this, path};
  size_in_hand.reset();
  try {
    return process(path, options);
  } catch (const RunAborted&) {
    throw;
  } catch (const SqliteError& error) {
    throw RunAborted("The index database could not be updated: " + describe(error));
  } catch (const std::exception& error) {
    check_drives(0);  // a vanished drive stops the run instead of filling errors.csv
    problem(path, describe(error));
    return std::nullopt;
  }
}

void CopyRun::close(std::vector<std::string>& cleanup_problems, std::uint64_t& kept_total) {
  auto note = [&](auto&& step) {
    try {
      step();
    } catch (const std::exception& error) {
      cleanup_problems.push_back(describe(error));
    }
  };
  note([&] { progress(true); });
  if (index) note([&] { index->commit(); });
  if (index) {
    try {
      kept_total = index->total_size();
    } catch (...) {
      kept_total = 0;
    }
  }
  for (CsvWriter* handle : handles) note([&] { handle->close(); });
  index.reset();
  if (index_db) note([&] { index_db->close(); });
  if (memory) {
    note([&] { memory->flush(); });
    memory_reused = {memory->reused_files, memory->reused_bytes};
  }
  memory.reset();
  if (memory_db) note([&] { memory_db->close(); });
  index_db.reset();
  memory_db.reset();
  if (dry_run_folder) {
    std::error_code ignored;
    fs::remove_all(*dry_run_folder, ignored);
  }
  std::error_code ignored;
  fs::remove(staging, ignored);  // only when empty
}

std::vector<std::string> CopyRun::summary_lines(const std::vector<std::string>& cleanup_problems,
                                                std::uint64_t kept_total) {
  std::vector<std::string> lines;
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };
  add("Sortwell 1.0");
  add(dry_run ? "Mode: Dry run (nothing copied)" : "Mode: Copy");
  add("Source: " + plain_path_text(source));
  add("Destination: " + plain_path_text(destination));
  add("Started: " + started);
  add("Ended: " + local_time_text(::time(nullptr), "%Y-%m-%d %H:%M:%S"));
  add("Result: " + result);
  add("Time taken: " + duration_text(monotonic_seconds() - clock));
  add("");
  add("Files checked: " + thousands(counts.checked));
  add(std::string(dry_run ? "Unique files that would be copied: "
                          : "Unique files copied and verified: ") +
      thousands(counts.unique) + " (" + size_text(extra.bytes) + ")");
  add("Exact duplicates skipped: " + thousands(counts.duplicates) + " (" +
      size_text(extra.duplicate_bytes) + ")");
  add(std::string(dry_run ? "Space you'd free up (the duplicates, which are already in the Clean "
                            "folder once): "
                          : "Space the duplicates take up (you'd free it by keeping just the "
                            "Clean folder): ") +
      size_text(extra.duplicate_bytes));
  add("Skipped (empty files, links, Mac files, iPhone .AAE edit files, system, program and "
      "thumbnail folders, Photos library previews): " +
      thousands(counts.skipped));
  add("Problems (see errors.csv): " + thousands(counts.problems));
  add("");
  add("Photos and videos with a date: " + thousands(extra.dated_inside + extra.dated_name) + " (" +
      thousands(extra.dated_inside) + " from inside the file, " + thousands(extra.dated_name) +
      " from the file name)");
  add("Photos and videos with no date (Undated folders): " + thousands(extra.undated));
  add("Live Photo clips kept with their photo: " + thousands(extra.live_clips));
  add("Files filed by their real type (extension added): " + thousands(extra.type_fixed));
  add("Files that may not be what their name says (see status in unique_files.csv): " +
      thousands(extra.type_warnings));
  add("Screenshots and screen recordings (Not from my camera/Screenshots): " +
      thousands(extra.screenshots));
  add("Films and TV (Not from my camera/Films and TV): " + thousands(extra.films_tv));
  add("Edited videos (My edited videos - iMovie, Quik and other editing apps): " +
      thousands(extra.edited));
  add("Long videos to look at (see check_these_videos.csv): " + thousands(extra.check_videos));
  add("Possibly damaged (see possibly_damaged.csv; still copied): " + thousands(extra.damaged));
  std::uint64_t reused_files = 0, reused_bytes = 0;
  if (memory_reused) std::tie(reused_files, reused_bytes) = *memory_reused;
  add("Fingerprints reused from earlier runs: " + thousands(reused_files) + " files (" +
      size_text(reused_bytes) + " not read again)");
  if (extra.from_clean > 0)
    add("Files matched using an earlier Clean folder's own records: " +
        thousands(extra.from_clean) + " (" + size_text(extra.from_clean_bytes) +
        " not read again)");
  if (kept_total > 0)
    add(std::string(dry_run ? "After a real run, the Clean folder would hold about "
                            : "The Clean folder now holds about ") +
        size_text(kept_total) + ". A backup drive sold as " + suggest_drive(kept_total) +
        " or bigger would hold it, with room to grow.");
  if (extra.libraries.photo_libraries > 0) {
    add("Apple Photos libraries found: " + thousands(extra.libraries.photo_libraries) +
        " (only their original photos and videos were used)");
    add("Photos library items only in iCloud, not on this computer (not copied): " +
        thousands(extra.libraries.icloud_only));
  }
  add("");
  if (dry_run)
    add("Dry run note: every source file was checked, but nothing was copied. Files already in "
        "the destination were checked by size only; a real run re-checks them.");
  add("Original source files were not moved, changed or deleted.");
  if (!cleanup_problems.empty()) {
    std::string joined;
    for (const auto& p : cleanup_problems) joined += (joined.empty() ? "" : "; ") + p;
    add("Cleanup problems: " + joined);
  }
  return lines;
}

}  // namespace sortwell
