// Archives read as folders by the copy run. The parts of one export (the archives of one folder
// whose names differ only in their "-NNN") are listed and their sidecars indexed in one pass
// each, before any of their files is handled; their entries are then handled as the files of one
// folder tree, whichever part holds each: paired (Live Photo clips, sidecars) and dated as the
// walk pairs and dates the same export unpacked by hand, but taken in the order the entries lie
// in the export rather than by name, so that no part is read from its start again and again
// (where two files would take one name, which gets the "_2" can differ). Each entry's bytes are
// streamed once, into a staged file on the Clean folder's drive that is hashed as it is written
// (inflated on a thread of its own, a few chunks ahead: stream_ahead.h): a duplicate is known
// from that, a new file's verified copy is that very file, and nothing is ever unpacked anywhere
// else. An entry the fingerprint memory knows by its key is not read at all unless it turns out
// to be new.
#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

#include "base/errors.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/folder_scan.h"
#include "platform/interrupt.h"
#include "run/archive_order.h"
#include "run/copy_run_state.h"
#include "run/stream_ahead.h"
#include "source/archive_names.h"
#include "source/archive_reader.h"
#include "source/archive_role.h"
#include "source/takeout_index.h"
#include "store/path_key.h"

namespace sortwell {

namespace {

// At most this many parts of an export are held open at once, the one least lately read closed
// first: an export's files are taken folder by folder, and a folder mostly lies in few parts.
constexpr std::size_t OPEN_PARTS = 4;

// One part of the export being read.
struct Part {
  fs::path path;
  std::unique_ptr<File> file;
  std::unique_ptr<FileReader> bytes;
  std::unique_ptr<ArchiveReader> reader;
  std::uint64_t last_used = 0;
  // Reading met the part's end early (cut short or damaged): entries from this one on are gone.
  std::optional<std::size_t> stopped_at;
  // Why listing the part ended before its end, when it did; told once, unless reading an entry
  // told it already.
  std::string listing_stopped;
  bool stop_told = false;
};

struct ListedEntry {
  std::uint32_t part = 0;
  ArchiveEntry entry;
};

// An entry's status as the fingerprint memory keeps it, by its EntryKey: a zip entry listed in
// its central directory by its size and CRC-32 (in place of a modification time, with no change
// time), any other by its size and the archive file's modification and change times.
FileStatus entry_status(const ArchiveEntry& entry) {
  FileStatus status;
  status.exists = true;
  status.is_regular = entry.type == EntryType::file;
  status.size = entry.size.value_or(0);
  if (entry.key && entry.key->basis == EntryKey::Basis::zip_directory) {
    status.mtime_ns = entry.key->crc32;
    status.ctime_ns = -1;
  } else if (entry.key) {
    status.mtime_ns = entry.key->archive_mtime_ns;
    status.ctime_ns = entry.key->archive_ctime_ns;
  }
  return status;
}

}  // namespace

bool CopyRun::is_read_archive(const FileStep& step, Prepared& prepared) {
  if (!archive_format_by_name(step.name)) return false;
  open_prepared(step.path, prepared);
  if (!prepared.file || !prepared.status.is_regular || prepared.status.size == 0) return false;
  try {
    prepared.archive = archive_role(step.name, FileReader(*prepared.file), prepared.status,
                                    open_archives_) != ArchiveRole::plain_file;
  } catch (const JobStop&) {
    throw;
  } catch (const std::exception&) {
    prepared.archive = false;  // what cannot even be looked into is copied as a file
  }
  return prepared.archive;
}

bool CopyRun::read_export(const FileStep& step) {
  const fs::path folder = step.path.parent_path();
  // The parts of the export in the archive's folder, in their order; those read already (with
  // another export, or a part the walk reached first) are not read again. An archive chosen as
  // the source is read alone: its folder is not the source.
  std::vector<std::string> names{step.name};
  try {
    if (step.path != source_io_) names = list_folder(folder).files;
  } catch (const fs::filesystem_error&) {
  }
  std::vector<std::string> part_names{step.name};
  for (ArchiveExport& found : group_exports(names))
    if (std::find(found.parts.begin(), found.parts.end(), step.name) != found.parts.end())
      part_names = std::move(found.parts);

  auto index = std::make_shared<TakeoutIndex>();
  std::vector<Part> parts;
  std::vector<ListedEntry> listed;
  for (const std::string& name : part_names) {
    Part part;
    part.path = child_path(folder, name);
    if (archives_read_.count(part.path)) continue;
    const bool own = part.path == step.path;
    OpenAttempt opened = File::open_no_follow(part.path);
    if (!opened.file) {
      if (own) return false;  // its own step says why it cannot be read
      continue;
    }
    auto file = std::make_unique<File>(std::move(*opened.file));
    const FileStatus status = file->status();
    const auto number = static_cast<std::uint32_t>(parts.size());
    std::size_t first = listed.size();
    try {
      FileReader bytes(*file);
      // A part the walk would not read as an archive is left to it.
      if (!own && (!status.is_regular ||
                   archive_role(name, bytes, status, open_archives_) == ArchiveRole::plain_file))
        continue;
      ArchiveReader reader(bytes, status);
      try {
        index->add_part(reader, number, [&](const ArchiveEntry& entry) {
          listed.push_back(ListedEntry{number, entry});
        });
      } catch (const ArchiveStopped& error) {
        part.listing_stopped = error.what();
      }
    } catch (const NotAnArchive&) {
      listed.resize(first);
      if (own) return false;  // read as a file, as it is
      continue;
    } catch (const JobStop&) {
      throw;
    } catch (const fs::filesystem_error& error) {
      part.listing_stopped = explain(error, part.path);
    } catch (const ReaderError& error) {
      part.listing_stopped =
          "The archive changed while it was read (" + std::string(error.what()) + ").";
    }
    archives_read_.insert(part.path);
    ++archives_count_;
    parts.push_back(std::move(part));
  }
  if (parts.empty()) return false;

  // The export's folders, and the files of each, whichever part holds them. A name that two
  // parts hold in one folder is handled apart, after the rest.
  std::map<std::string, std::map<std::string, std::size_t>> folders;
  std::vector<std::size_t> again;
  // Progress counts the entries and their bytes in place of the parts.
  std::int64_t files = 0, bytes = 0;
  for (const Part& part : parts) {
    --files;
    bytes -= static_cast<std::int64_t>(sortwell::file_size(part.path));
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ArchiveEntry& entry = listed[i].entry;
    if (entry.type == EntryType::folder) continue;
    ++entries_count_;
    ++files;
    bytes += static_cast<std::int64_t>(entry.size.value_or(0));
    auto [at, fresh] = folders[std::string(entry_folder(entry.name))].emplace(
        std::string(entry_file_name(entry.name)), i);
    if (!fresh) again.push_back(i);
  }
  count_entries(files, bytes);
  std::vector<std::string> order;
  for (const auto& [name, in_folder] : folders) order.push_back(name);
  std::sort(order.begin(), order.end(), folder_before);
  notify("Reading " + std::to_string(parts.size()) + " archive(s) in place, from " +
         shown(parts.front().path) + ": " + thousands(entries_count_) + " entries so far.");

  std::uint64_t tick = 0;
  auto reader_of = [&](Part& part) -> ArchiveReader& {
    part.last_used = ++tick;
    if (part.reader) return *part.reader;
    std::size_t open = 0;
    Part* oldest = nullptr;
    for (Part& other : parts) {
      if (!other.reader) continue;
      ++open;
      if (!oldest || other.last_used < oldest->last_used) oldest = &other;
    }
    if (open >= OPEN_PARTS && oldest) {
      oldest->reader.reset();
      oldest->bytes.reset();
      oldest->file.reset();
    }
    part.file = std::make_unique<File>(File::open(part.path));
    part.bytes = std::make_unique<FileReader>(*part.file);
    part.reader = std::make_unique<ArchiveReader>(*part.bytes, part.file->status());
    return *part.reader;
  };

  // Streams an entry into a staged file once, when it is first needed.
  auto stream = [&](const ListedEntry& item, const fs::path& path, Prepared& prepared) {
    Part& part = parts[item.part];
    const ArchiveEntry& entry = item.entry;
    ArchiveReader& reader = reader_of(part);
    if (!reader.seek(entry.ordinal))
      throw ArchiveStopped(ArchiveStopped::Kind::cut_short, entry.name,
                           "The archive no longer holds this entry: it changed while it was read.");
    auto staged = std::make_shared<StagedFile>(dry_run_ ? *dry_run_folder_ : staging_);
    staged->mtime_ns = entry.mtime_ns.value_or(part.file->status().mtime_ns);
    stream_ahead([&](const ChunkSink& inflated) { reader.stream(inflated); },
                 [&](const char* data, std::size_t length) {
                   check_interrupt();
                   staged->write(data, length);
                 });
    Fingerprint found = staged->finish();
    prepared.file = std::make_shared<const File>(File::open(staged->path()));
    prepared.staged = std::move(staged);
    prepared.status.size = found.size;
    if (!prepared.known) {
      prepared.known = found;
      prepared.found_by = FoundBy::read;
    } else if (*prepared.known != found) {
      prepared.known.reset();  // remembered wrongly: the run reads the staged file afresh
    }
    if (entry.key) memory_->remember(path_key(path), prepared.status, found);
  };

  auto handle = [&](FileStep& step_in, const ListedEntry& item, const std::string& folder_name) {
    Part& part = parts[item.part];
    const ArchiveEntry& entry = item.entry;
    if (part.stopped_at && entry.ordinal >= *part.stopped_at) return;  // told with the stop
    step_in.path = join_names(part.path, entry.name);
    step_in.listed = entry_status(entry);
    const FileStep& entry_step = step_in;
    Prepared prepared;
    prepared.status = entry_status(entry);
    if (entry.type == EntryType::link) {
      prepared.is_link = true;
    } else if (entry.type != EntryType::file) {
      prepared.known = Fingerprint{};  // never read: left out as no regular file
    } else {
      if (!reread_ && entry.key && left_out_by_name(entry_step.name).empty())
        if (auto known = memory_->lookup(path_key(entry_step.path), prepared.status.size,
                                         prepared.status.mtime_ns, prepared.status.ctime_ns)) {
          prepared.known = known;
          prepared.found_by = FoundBy::memory;
        }
      prepared.open = [&, path = entry_step.path](Prepared& ready) { stream(item, path, ready); };
    }
    EntrySidecarDate dates = [index, folder_name, media = entry_step.name,
                              part_number = item.part](const std::string& sidecar) {
      return index->date(folder_name, sidecar, media, part_number);
    };
    archive_stopped_ = false;
    take_file(entry_step, prepared, dates);
    if (archive_stopped_) {
      part.stopped_at = entry.ordinal;
      part.stop_told = true;
      archive_stopped_ = false;
    }
  };

  // Every folder's steps, as the walk makes them (a photo, then its clip and sidecars), taken
  // in groups in the order their first entries lie in the export: an archive read from its start
  // again for each step that lies before the last one read would be read over and over.
  struct Group {
    std::size_t first;  // its first step's entry, in `listed`
    std::vector<std::pair<FileStep, std::size_t>> steps;
    std::string folder;
  };
  std::vector<Group> groups;
  auto add_folder = [&](const std::string& folder_name,
                        const std::map<std::string, std::size_t>& files) {
    std::vector<std::string> file_names;
    for (const auto& [name, at] : files) file_names.push_back(name);
    std::sort(file_names.begin(), file_names.end(), name_before);
    FolderFileSteps steps(fs::path(), file_names, SpecialPlace{});
    while (std::optional<FileStep> next = steps.next()) {
      const std::size_t at = files.at(next->name);
      if (groups.empty() || next->pairing == FileStep::Pairing::none ||
          next->pairing == FileStep::Pairing::photo)
        groups.push_back(Group{at, {}, folder_name});
      groups.back().steps.emplace_back(std::move(*next), at);
    }
  };
  for (const std::string& folder_name : order) add_folder(folder_name, folders.at(folder_name));
  for (std::size_t at : again) {
    const ArchiveEntry& entry = listed[at].entry;
    add_folder(std::string(entry_folder(entry.name)), {{std::string(entry_file_name(entry.name)), at}});
  }
  // `listed` is in part order, and each part's entries in their order.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const Group& a, const Group& b) { return a.first < b.first; });
  for (Group& group : groups) {
    // As the walk stops: not between a file and its sidecars.
    if (stop_) break;
    for (auto& [step_in, at] : group.steps) handle(step_in, listed[at], group.folder);
  }
  for (Part& part : parts)
    if (!part.listing_stopped.empty() && !part.stop_told)
      problem(part.path, part.listing_stopped, Review::none);
  return true;
}

}  // namespace sortwell
