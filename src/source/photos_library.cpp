#include "source/photos_library.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/clock.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "media/sorting.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "store/placement.h"
#include "store/photos_database.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// The folders, below the library, where an original may lie; joined with its directory and
// internal name. The walk never enters the last (syndication) one: looking there only keeps
// those items from counting as iCloud-only.
const std::vector<fs::path>& originals_places() {
  static const std::vector<fs::path> places = {
      fs::path("originals"),
      fs::path("scopes") / "momentshared" / "originals",
      fs::path("scopes") / "syndication" / "originals",
  };
  return places;
}

// Number of code points of valid UTF-8 text.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `count` code points of valid UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < count && i < text.size(); ++n) next_code_point(text, i);
  return text.substr(0, i);
}

void drop_last_character(std::string& text) {
  if (!text.empty()) text.resize(code_point_start(text, text.size() - 1));
}

// Unicode white space trimmed from both ends of valid UTF-8 text.
std::string trimmed(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_white_space(next_code_point(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start) {
    std::size_t previous = code_point_start(text, end - 1);
    std::size_t at = previous;
    if (!is_white_space(next_code_point(text, at))) break;
    end = previous;
  }
  return text.substr(start, end - start);
}

void strip_trailing_dots_and_spaces(std::string& name) {
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
}

bool usable_stem(const std::string& stem) {
  return !stem.empty() && stem != "." && stem != "..";
}

bool fits(const std::string& name) {
  return characters(name) <= MAX_NAME_CHARACTERS && name.size() <= MAX_NAME_BYTES;
}

// `name` cut to fit: at most CUT_STEM_CHARACTERS of its stem, fewer when its bytes demand it,
// followed by `extension`. Absent when no stem is left or the extension alone is too long.
std::optional<std::string> cut_name(const std::string& name, const std::string& extension) {
  std::string stem = first_characters(stem_of(name), CUT_STEM_CHARACTERS);
  while (!stem.empty() && stem.size() + extension.size() > MAX_NAME_BYTES)
    drop_last_character(stem);
  std::string cut = stem + extension;
  strip_trailing_dots_and_spaces(cut);
  if (stem.empty() || !usable_stem(stem_of(cut)) || !fits(cut)) return std::nullopt;
  return cut;
}

// A library folder's key in the run's map: its path text without a trailing separator, so the
// folder met by the walk and the same folder reached upward from a file inside agree.
std::string library_key(const fs::path& folder) {
  return path_bytes(folder.has_filename() ? folder : folder.parent_path());
}

bool only_ascii_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A directory or internal name that can name a real file in "originals": not empty, not "."
// or "..", no separator, no NUL.
bool plain_component(const std::string& name) {
  return usable_stem(name) && name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// A new folder of our own, LIBRARY_DB_FOLDER and 32 random hex digits, readable only by us.
fs::path make_work_folder(const fs::path& work_area) {
  for (;;) {
    fs::path folder = work_area / (std::string(LIBRARY_DB_FOLDER) + uuid_hex());
    if (!fs::create_directory(folder)) continue;  // taken: another random name
    std::error_code ignored;                      // drives without permissions (exFAT) keep theirs
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
    return folder;
  }
}

// The asset rows of the private copy at `copy`, entered into `read`. Throws on any failure.
void read_copy(const fs::path& library, const fs::path& copy, LibraryRead& read) {
  bool known = each_photos_asset(copy, [&](const PhotosAsset& asset) {
    if (!plain_component(asset.directory) || !plain_component(asset.internal_name)) return;
    LibraryEntry entry{asset.original_name.value_or(std::string()), asset.trashed};
    read.names[{fold_case(asset.directory), fold_case(stem_of(asset.internal_name))}] = entry;
    if (entry.trashed) return;
    bool on_disk = std::any_of(originals_places().begin(), originals_places().end(),
                               [&](const fs::path& place) {
                                 return link_status(library / place / asset.directory /
                                                    asset.internal_name)
                                     .exists;
                               });
    if (!on_disk) ++read.icloud_only;
  });
  if (!known) read.trouble = UNRECOGNISED_LIBRARY;
}

}  // namespace

std::string ensure_folder(const fs::path& folder) {
  fs::create_directories(folder);
  return folder.string();
}

std::string library_file_name(const std::optional<std::string>& real_name,
                              const fs::path& disk_path) {
  std::string disk_name = display_name(disk_path);

  // 1. Trimmed, with what no file system takes made "_". Bytes that are not UTF-8 come out
  // as "\xNN" first, whose backslash is replaced here like any other.
  std::string name = trimmed(readable_utf8(real_name.value_or("")));
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || FORBIDDEN_IN_NAME.find(c) != std::string::npos)
      c = '_';
  // 2-3. Windows drops dots and spaces at the end; what is left must name something.
  strip_trailing_dots_and_spaces(name);
  if (!usable_stem(stem_of(name))) return disk_name;
  // 4. Device names.
  if (is_reserved_device(name)) name = "_" + name;
  // 5. A name that would file the contents elsewhere keeps the extension on disk.
  if (category_of(name) != category_of(disk_name)) name = stem_of(name) + extension_of(disk_name);
  // Names the Clean-folder tools pass over as clutter, or clear away as unfinished copies,
  // must never be given to a kept file.
  if (is_housekeeping(name)) name = "_" + name;
  // 6. Long names: 150 characters of the stem, fewer when the name's bytes demand it; an
  // extension too long to keep gives way to the one on disk.
  if (characters(name) > MAX_NAME_CHARACTERS || name.size() > MAX_NAME_BYTES) {
    std::optional<std::string> cut = cut_name(name, extension_of(name));
    if (!cut) cut = cut_name(name, extension_of(disk_name));
    name = cut ? *cut : disk_name;
  }
  return fits(name) ? name : disk_name;
}

LibraryRead read_library_names(const fs::path& library, const fs::path& work_area) {
  LibraryRead read;
  fs::path database_folder = library / LIBRARY_DATABASE_FOLDER;
  fs::path database = database_folder / LIBRARY_DATABASE;
  // A link is not the library's own database: it is neither followed nor copied.
  if (!link_status(database).is_regular) return read;

  ensure_folder(work_area);
  fs::path work = make_work_folder(work_area);
  try {
    fs::path copy = work / LIBRARY_DATABASE;
    copy_file_contents(database, copy);
    fs::path log = database_folder / LIBRARY_DATABASE_LOG;
    if (link_status(log).is_regular) copy_file_contents(log, work / LIBRARY_DATABASE_LOG);
    read_copy(library, copy, read);
  } catch (const std::exception& error) {
    read = LibraryRead{};
    read.trouble = describe(error);
  }
  std::error_code ignored;
  fs::remove_all(work, ignored);
  return read;
}

void PhotoLibraries::open_library(const fs::path& library, const fs::path& staging,
                                  const std::function<void(const std::string&)>& notify,
                                  LibraryTallies& tallies) {
  ++tallies.photo_libraries;
  notify("Apple Photos library found: " + shown(library) +
         ". Only its original photos and videos are copied, not its preview copies or edited "
         "versions. Reading the library's list of file names...");
  LibraryRead read = read_library_names(library, staging);
  library_names_[library_key(library)] = std::move(read.names);
  if (!read.trouble.empty())
    notify(
        "Could not read the Photos library's list of file names, so its photos keep "
        "Apple's internal names (" +
        read.trouble + ").");
  if (read.icloud_only > 0) {
    tallies.icloud_only += read.icloud_only;
    notify(thousands(read.icloud_only) +
           " photos and videos in this library are only in iCloud, not on this computer, so "
           "they cannot be copied. To include them, turn on \"Download Originals to this Mac\" "
           "in the Photos app's iCloud settings, wait for the download to finish, then run "
           "again.");
  }
}

RealName PhotoLibraries::real_name(const SpecialPlace& where, const fs::path& folder,
                                   const std::string& file_name) const {
  if (where.kind != PlaceKind::photos_library || !where.place || where.place->size() < 2) return {};
  fs::path library = fs::path(library_key(folder));
  for (std::size_t up = 0; up < where.place->size(); ++up) library = library.parent_path();
  auto found_library = library_names_.find(library_key(library));
  if (found_library == library_names_.end()) return {};
  const LibraryNames& names = found_library->second;

  std::string directory = fold_case(where.place->back());
  std::string stem = stem_of(file_name);
  std::optional<LibraryEntry> entry;
  if (auto found = names.find({directory, fold_case(stem)}); found != names.end())
    entry = found->second;

  // A Live Photo's clip and other variants stored as "<UUID>_<number>" take the name of the
  // item they belong to, with their own extension.
  std::size_t underscore = stem.rfind('_');
  if (!entry && underscore != std::string::npos &&
      only_ascii_digits(std::string_view(stem).substr(underscore + 1)) &&
      is_uuid_name(std::string_view(stem).substr(0, underscore))) {
    auto found = names.find({directory, fold_case(stem.substr(0, underscore))});
    if (found != names.end()) {
      // The trash state holds even without a real name: a deleted item's variants stay out.
      entry = LibraryEntry{found->second.real_name.empty()
                               ? std::string()
                               : stem_of(found->second.real_name) + extension_of(file_name),
                           found->second.trashed};
    }
  }
  if (!entry) return {};
  RealName real;
  if (!entry->real_name.empty())
    real.name = library_file_name(entry->real_name, folder / file_name);
  real.trashed = entry->trashed;
  return real;
}

}  // namespace sortwell
