// `inspect` of an archive that a copy run reads as a folder: each entry through the same stages
// as a file, in the order the run takes them, dated by the JSON files of its whole export. Each
// entry is read into a temporary file of the system's while it is looked at, then removed.
#include <algorithm>
#include <map>

#include "base/errors.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "run/archive_order.h"
#include "run/inspect_state.h"
#include "source/archive_names.h"
#include "source/archive_reader.h"
#include "source/archive_role.h"
#include "source/takeout_index.h"
#include "store/placement.h"

namespace sortwell {

namespace {

// Removes the folder, and what is in it, whatever happens in between.
struct TemporaryFolder {
  fs::path path;
  ~TemporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

std::vector<Inspection> Inspector::inspect_archive(const fs::path& path) {
  const fs::path absolute = long_path(fs::absolute(path));
  const std::string name = path_bytes(absolute.filename());
  if (!archive_format_by_name(name)) return {};
  OpenAttempt opened = File::open_no_follow(absolute);
  if (!opened.file || !opened.file->status().is_regular) return {};
  File file = std::move(*opened.file);
  FileReader bytes(file);
  try {
    if (archive_role(name, bytes, file.status(), OpenArchives::takeout) == ArchiveRole::plain_file)
      return {};
  } catch (const std::exception&) {
    return {};  // looked at as a file, which says why it cannot be read
  }

  // The sidecars of every part of its export; the entries of this part.
  std::vector<std::string> names{name};
  try {
    names = list_folder(absolute.parent_path()).files;
  } catch (const fs::filesystem_error&) {
  }
  std::vector<std::string> part_names{name};
  for (ArchiveExport& found : group_exports(names))
    if (std::find(found.parts.begin(), found.parts.end(), name) != found.parts.end())
      part_names = std::move(found.parts);
  TakeoutIndex index;
  std::vector<ArchiveEntry> entries;
  // The sidecars (JSON and .xmp files) of the other parts, by folder: a photo's may lie there.
  std::map<std::string, std::vector<std::string>> other_sidecars;
  std::uint32_t own_part = 0;
  std::optional<std::string> stopped;
  for (std::uint32_t number = 0; number < part_names.size(); ++number) {
    const bool own = part_names[number] == name;
    if (own) own_part = number;
    try {
      std::optional<File> other;
      if (!own) other.emplace(File::open(child_path(absolute.parent_path(), part_names[number])));
      const File& part = own ? file : *other;
      FileReader part_bytes(part);
      ArchiveReader reader(part_bytes, part.status());
      index.add_part(reader, number, [&](const ArchiveEntry& entry) {
        if (own && entry.type != EntryType::folder) entries.push_back(entry);
        if (!own && entry.type == EntryType::file && sidecar_kind_of(entry_file_name(entry.name)))
          other_sidecars[std::string(entry_folder(entry.name))].emplace_back(
              entry_file_name(entry.name));
      });
    } catch (const NotAnArchive&) {
      if (own) return {};
    } catch (const ArchiveStopped& error) {
      if (own) stopped = error.what();
    } catch (const std::exception& error) {
      if (own) stopped = explain(error, absolute);
    }
  }

  // Folder by folder, as the run takes them.
  std::map<std::string, std::map<std::string, std::size_t>> folders;
  for (std::size_t i = 0; i < entries.size(); ++i)
    folders[std::string(entry_folder(entries[i].name))].emplace(
        std::string(entry_file_name(entries[i].name)), i);
  std::vector<std::string> order;
  for (const auto& [folder, in_folder] : folders) order.push_back(folder);
  std::sort(order.begin(), order.end(), folder_before);

  TemporaryFolder temporary{make_temporary_folder("sortwell-inspect-")};
  ArchiveReader reader(bytes, file.status());
  std::map<fs::path, const ArchiveEntry*> by_path;
  state_->open_entry = [&](const FileStep& step, Prepared& prepared) {
    const ArchiveEntry& entry = *by_path.at(step.path);
    prepared.status.exists = true;
    prepared.status.size = entry.size.value_or(0);
    if (entry.type == EntryType::link) {
      prepared.is_link = true;
      return;
    }
    if (entry.type != EntryType::file) {
      prepared.known = Fingerprint{};  // never read: no regular file
      return;
    }
    if (!reader.seek(entry.ordinal))
      throw ArchiveStopped(ArchiveStopped::Kind::cut_short, entry.name,
                           "The archive no longer holds this entry.");
    // Kept while the entry is looked at (in `prepared`), then removed.
    auto staged = std::make_shared<StagedFile>(temporary.path);
    reader.stream([&](const char* data, std::size_t length) { staged->write(data, length); });
    staged->finish();
    prepared.file = std::make_shared<const File>(File::open(staged->path()));
    prepared.status = prepared.file->status();
    prepared.staged = std::move(staged);
  };
  std::string folder_name;
  state_->entry_dates = [&](const FileStep& step) -> EntrySidecarDate {
    return [&index, folder = folder_name, media = step.name, own_part](const std::string& sidecar) {
      return index.date(folder, sidecar, media, own_part);
    };
  };
  struct Reset {
    State& state;
    ~Reset() {
      state.open_entry = nullptr;
      state.entry_dates = nullptr;
    }
  } reset{*state_};

  std::vector<Inspection> answers;
  for (const std::string& folder : order) {
    folder_name = folder;
    const std::map<std::string, std::size_t>& in_folder = folders.at(folder);
    std::vector<std::string> file_names;
    for (const auto& [file_name, at] : in_folder) file_names.push_back(file_name);
    for (const std::string& sidecar : other_sidecars[folder])
      if (!in_folder.count(sidecar)) file_names.push_back(sidecar);
    std::sort(file_names.begin(), file_names.end(), name_before);
    // The other parts' sidecars are found as sidecars, and answered for with their own part.
    std::vector<FileStep> steps = folder_file_steps(fs::path(), file_names, SpecialPlace{});
    std::erase_if(steps, [&](const FileStep& step) { return !in_folder.count(step.name); });
    for (FileStep& step : steps) {
      const ArchiveEntry& entry = entries[in_folder.at(step.name)];
      step.path = join_names(absolute, entry.name);
      by_path[step.path] = &entry;
    }
    for (const FileStep& step : steps) {
      Decided decided;
      answers.push_back(state_->inspect_step(step, steps, decided, 0));
    }
  }
  if (stopped) {
    Inspection archive;
    archive.path = shown(absolute);
    archive.error = *stopped;
    answers.push_back(std::move(archive));
  }
  return answers;
}

}  // namespace sortwell
