/*
 * Builds the Takeout index. `add_part` walks one archive part entry by entry and keeps each .json
 * and .xmp entry as a `TakeoutJson` under its folder: a JSON's parsed facts, read up to
 * TAKEOUT_MAX_BYTES, or an .xmp's date from its first XMP_SIDECAR_HEAD bytes. It then re-sorts the
 * folders it touched, so that `json` can binary-search them. `sidecars` adds a folder's JSON names
 * from every part before `find_sidecars` runs, and `date` turns the entry `json` picks into a
 * `SidecarDate`. `index_export` feeds the parts in order and records one problem text per part.
 */
#include "source/takeout_index.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/names.h"
#include "base/text.h"
#include "platform/file.h"

namespace sortwell {

namespace {

constexpr std::string_view JSON_ENDING = ".json";
constexpr std::string_view XMP_ENDING = ".xmp";

// Thrown by the sink that collects a JSON once it passes TAKEOUT_MAX_BYTES.
struct TooLarge {};

// The title as kept: a long one keeps the start of its stem and its extension.
std::string kept_title(const std::string& title) {
  // A title that fits is kept whole. Otherwise the extension gets at most half the room and the
  // stem the rest; for example, a 4-byte extension leaves at most 1020 bytes for the stem.
  if (title.size() <= TAKEOUT_TITLE_BYTES) return title;
  std::string extension = cut_to_bytes(extension_of(title), TAKEOUT_TITLE_BYTES / 2);
  return cut_to_bytes(stem_of(title), TAKEOUT_TITLE_BYTES - extension.size()) + extension;
}

bool by_name_and_part(const TakeoutJson& a, const TakeoutJson& b) {
  // Name first, then part: `json` relies on this order for its lower_bound on name and its scan
  // across parts.
  return std::tie(a.name, a.part) < std::tie(b.name, b.part);
}

}  // namespace

std::optional<SidecarKind> sidecar_kind_of(std::string_view file_name) {
  const std::string lower = lower_ascii(file_name);
  auto ends_in = [&](std::string_view ending) {
    // The name must be strictly longer than the ending, so a bare ".json" is no sidecar.
    // Lower-casing makes "IMG.JSON" count.
    return lower.size() > ending.size() && lower.ends_with(ending);
  };
  if (ends_in(XMP_ENDING)) return SidecarKind::xmp;
  if (ends_in(JSON_ENDING)) return SidecarKind::takeout;
  return std::nullopt;
}

void TakeoutIndex::add_part(ArchiveReader& reader, std::uint32_t part,
                            const std::function<void(const ArchiveEntry&)>& each) {
  std::set<std::string> touched;  // folders to sort again
  // Folders are sorted once, after the part, rather than on each insert. The catch below also
  // sorts them, so entries kept before an error stay searchable.
  auto sort_touched = [&] {
    for (const auto& folder : touched) {
      auto& list = folders_[folder];
      std::stable_sort(list.begin(), list.end(), by_name_and_part);
    }
  };
  try {
    while (std::optional<ArchiveEntry> entry = reader.next()) {
      if (each) each(*entry);
      if (entry->type != EntryType::file) continue;
      std::string_view file_name = entry_file_name(entry->name);
      const std::optional<SidecarKind> kind = sidecar_kind_of(file_name);
      if (!kind) continue;
      TakeoutJson json{std::string(file_name), part, static_cast<std::uint32_t>(entry->ordinal),
                       std::nullopt, "", std::nullopt};
      if (kind == SidecarKind::xmp) {
        // Its head, as a loose .xmp beside a file is read.
        std::string head;
        try {
          reader.stream([&](const char* data, std::size_t length) {
            // Once the head holds XMP_SIDECAR_HEAD bytes, `room` is zero and later chunks add
            // nothing.
            const auto room = static_cast<std::size_t>(XMP_SIDECAR_HEAD) - head.size();
            head.append(data, std::min(length, room));
          });
          json.xmp = xmp_sidecar_date(FileReader(std::string_view(head)));
        } catch (const ArchiveEntryError& error) {
          json.xmp = SidecarDate{std::nullopt, error.what()};
        }
      } else if (entry->size && *entry->size > static_cast<std::uint64_t>(TAKEOUT_MAX_BYTES)) {
        json.why_not = TAKEOUT_TOO_LARGE;
      } else {
        std::string text;
        try {
          reader.stream([&](const char* data, std::size_t length) {
            // Written as a subtraction so that size plus length cannot overflow. `text` never
            // exceeds the limit, so the subtraction cannot wrap.
            if (length > static_cast<std::uint64_t>(TAKEOUT_MAX_BYTES) - text.size())
              throw TooLarge{};
            text.append(data, length);
          });
          json.facts = parse_takeout(text);
          if (!json.facts)
            json.why_not = "not valid JSON";
          else if (json.facts->title)
            json.facts->title = kept_title(*json.facts->title);
        } catch (const TooLarge&) {
          json.why_not = TAKEOUT_TOO_LARGE;
        } catch (const ArchiveEntryError& error) {
          json.why_not = error.what();
        }
      }
      std::string folder(entry_folder(entry->name));
      // Appended unsorted; `sort_touched` restores name-and-part order afterwards.
      folders_[folder].push_back(std::move(json));
      touched.insert(std::move(folder));
      ++count_;
    }
  } catch (...) {
    sort_touched();
    throw;
  }
  sort_touched();
}

std::map<std::string, MediaSidecars> TakeoutIndex::sidecars(
    std::string_view folder, const std::vector<std::string>& names,
    const std::map<std::string, std::string>& live_pairs) const {
  auto found = folders_.find(folder);
  // A folder with no JSON in any part is passed on with its names alone.
  if (found == folders_.end()) return find_sidecars(names, live_pairs);
  std::vector<std::string> all = names;
  std::set<std::string_view> present(names.begin(), names.end());
  for (const TakeoutJson& json : found->second)
    if (present.insert(json.name).second) all.push_back(json.name);
  return find_sidecars(all, live_pairs);
}

const TakeoutJson* TakeoutIndex::json(std::string_view folder, std::string_view name,
                                      std::uint32_t part) const {
  auto found = folders_.find(folder);
  if (found == folders_.end()) return nullptr;
  const auto& list = found->second;
  auto first = std::lower_bound(list.begin(), list.end(), name,
                                [](const TakeoutJson& json, std::string_view value) {
                                  return json.name < value;
                                });
  const TakeoutJson* chosen = nullptr;
  // Entries of one name are in part order, so the first is the lowest part. An exact part match
  // wins; for example, a name held in parts 0 and 2 and asked for in part 1 yields part 0's.
  for (auto it = first; it != list.end() && it->name == name; ++it) {
    if (!chosen) chosen = &*it;
    if (it->part == part) return &*it;
  }
  return chosen;
}

SidecarDate TakeoutIndex::date(std::string_view folder, std::string_view json_name,
                               std::string_view media_name, std::uint32_t part) const {
  const TakeoutJson* found = json(folder, json_name, part);
  if (!found) return {std::nullopt, "not in the export"};
  // An .xmp entry's date was already worked out while the index was made.
  if (found->xmp) return *found->xmp;
  if (!found->why_not.empty()) return {std::nullopt, found->why_not};
  return takeout_date(found->facts, media_name);
}

IndexedExport index_export(const std::vector<std::filesystem::path>& parts) {
  IndexedExport out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string problem;
    try {
      // Each part's errors are caught here, so later parts are still indexed. `problem` stays
      // empty on success, keeping exactly one entry per part.
      File file = File::open(parts[i]);
      FileReader bytes(file);
      ArchiveReader reader(bytes, file.status());
      out.index.add_part(reader, static_cast<std::uint32_t>(i));
    } catch (const NotAnArchive& error) {
      problem = error.what();
    } catch (const ArchiveStopped& error) {
      problem = error.what();
    } catch (const std::filesystem::filesystem_error& error) {
      problem = explain(error, parts[i]);
    } catch (const ReaderError& error) {
      problem = "The file changed while it was read (" + std::string(error.what()) + ").";
    }
    out.problems.push_back(std::move(problem));
  }
  return out;
}

}  // namespace sortwell
