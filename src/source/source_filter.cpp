#include "source/source_filter.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>

#include "base/clock.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"
#include "platform/fingerprint.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "source/source_filter_parts.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Every name below is in its case-folded form.
struct NamedReason {
  std::string_view name;
  std::string_view reason;
};

constexpr NamedReason SKIP_FOLDERS[] = {
    {"$recycle.bin", "Windows Recycle Bin - not scanned"},
    {"system volume information", "Windows system folder - not scanned"},
    {".trashes", "Mac Trash folder - not scanned"},
    {".trash", "Mac Trash folder - not scanned"},
    {".spotlight-v100", "Mac system folder - not scanned"},
    {".fseventsd", "Mac system folder - not scanned"},
    {".temporaryitems", "Mac system folder - not scanned"},
    {"__macosx", "Mac metadata folder (left by unzipping) - not scanned"},
    {".thumbnails", "Phone thumbnail folder (small preview copies) - not scanned"},
};

constexpr NamedReason PROGRAM_FOLDERS[] = {
    {"program files", "Windows programs folder - not scanned"},
    {"program files (x86)", "Windows programs folder - not scanned"},
    {"programdata", "Windows program data folder - not scanned"},
    {"$windows.~bt", "Windows update folder - not scanned"},
    {"$windows.~ws", "Windows update folder - not scanned"},
    {"$winreagent", "Windows update folder - not scanned"},
    {"$sysreset", "Windows reset folder - not scanned"},
};

// Version control, package and build caches: thousands of small files, and the pictures in
// them are a program's own (test fixtures, icons), never a user's. ".cache" only, not "cache".
constexpr std::string_view DEVELOPER_FOLDERS[] = {".git",        ".svn",  ".hg",   "node_modules",
                                                  "__pycache__", ".venv", ".tox",  ".gradle",
                                                  ".m2",         ".npm",  ".cache"};
constexpr std::string_view DEVELOPER_REASON = "Developer or cache folder - not scanned";

// Linux desktops keep a user's trash in ~/.local/share/Trash, and one per other drive in
// ".Trash-<user id>" at its top.
constexpr std::string_view LINUX_TRASH_PREFIX = ".trash-";
constexpr std::string_view LINUX_TRASH_REASON = "Linux Trash folder - not scanned";

constexpr std::string_view SAMPLE_FOLDERS[] = {"sample music", "sample videos", "sample pictures"};
constexpr std::string_view SAMPLE_REASON = "Windows sample pictures, videos or music - not scanned";

// Found at the top of a Mac's system drive and not read there; "users" is not among them.
constexpr std::string_view MAC_SYSTEM_ROOT[] = {
    "bin",  "dev",  "etc",   "net",    "opt",     "tmp",     "usr",     "var",
    "home", "sbin", "cores", "system", "library", "private", "volumes", "applications",
};

// Subfolders whose presence marks a folder as what its name claims.
constexpr std::string_view SYSTEM32[] = {"system32"};
constexpr std::string_view APPDATA_SIGNS[] = {"local", "roaming", "locallow"};
constexpr std::string_view APP_CONTENTS[] = {"contents"};
constexpr std::string_view MAC_DRIVE_SIGNS[] = {"users", "system", "library"};
constexpr std::string_view SYSTEM_LIBRARY_SIGNS[] = {"caches", "preferences",
                                                     "application support"};

constexpr std::string_view CANNOT_CHECK = "Cannot check folder";

template <std::size_t N>
bool among(std::string_view folded, const std::string_view (&names)[N]) {
  return std::find(std::begin(names), std::end(names), folded) != std::end(names);
}

template <std::size_t N>
bool any_among(const std::set<std::string>& folded_names, const std::string_view (&names)[N]) {
  for (std::string_view name : names)
    if (folded_names.count(std::string(name))) return true;
  return false;
}

template <std::size_t N>
bool all_among(const std::set<std::string>& folded_names, const std::string_view (&names)[N]) {
  for (std::string_view name : names)
    if (!folded_names.count(std::string(name))) return false;
  return true;
}

// ".trash-" and a user id (digits only).
bool is_linux_drive_trash(std::string_view folded) {
  if (!folded.starts_with(LINUX_TRASH_PREFIX) || folded.size() == LINUX_TRASH_PREFIX.size())
    return false;
  std::string_view id = folded.substr(LINUX_TRASH_PREFIX.size());
  return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The reason a name alone gives (the tables, in order), or "".
std::string_view reason_by_name(std::string_view folded) {
  for (const auto& entry : SKIP_FOLDERS)
    if (entry.name == folded) return entry.reason;
  for (const auto& entry : PROGRAM_FOLDERS)
    if (entry.name == folded) return entry.reason;
  if (among(folded, DEVELOPER_FOLDERS)) return DEVELOPER_REASON;
  if (among(folded, SAMPLE_FOLDERS)) return SAMPLE_REASON;
  if (is_linux_drive_trash(folded)) return LINUX_TRASH_REASON;
  return {};
}

// Whether the name is one that only the disk can confirm (an earlier Reports folder, Windows,
// AppData, an app, the top of a Mac drive), so that the disk has to be looked at.
bool looks_at_disk(std::string_view folded) {
  return folded == "reports" || folded == "windows" || folded == "appdata" ||
         folded.ends_with(".app") || among(folded, MAC_SYSTEM_ROOT);
}

}  // namespace

// A path element as UTF-8 text (the raw bytes on POSIX).
std::string name_text(const fs::path& name) {
  return path_bytes(name);
}

// The folder names of a path below its root; empty and "." elements are dropped so that
// "/a/b/" and "/a/./b" name the same folder as "/a/b".
std::vector<fs::path> folder_names(const fs::path& path) {
  std::vector<fs::path> names;
  for (const fs::path& element : path.relative_path())
    if (!element.empty() && element != ".") names.push_back(element);
  return names;
}

namespace {

// Whether the folder is a ".local/share" (a Linux home's data folder), by its last two names.
bool is_local_share(const fs::path& folder) {
  std::vector<fs::path> names = folder_names(folder);
  return names.size() >= 2 && fold_case(name_text(names.back())) == "share" &&
         fold_case(name_text(names[names.size() - 2])) == ".local";
}

// One subfolder on its way through `usable_folders`. Its own status (never following a link)
// is read at most once, by whichever step needs it first; a walk that already knows it from the
// folder listing fills it in beforehand.
struct Candidate {
  Candidate(std::string name, std::string folded)
      : name(std::move(name)), folded(std::move(folded)) {}

  std::string name;
  std::string folded;
  std::optional<FileStatus> status;
  std::error_code status_error;
  bool looked = false;

  const FileStatus* look(const fs::path& path) {
    if (!looked) {
      looked = true;
      FileStatus found = link_status(path, status_error);
      if (!status_error) status = found;
    }
    return status ? &*status : nullptr;
  }
};

bool is_link_or_junction(const FileStatus& status) {
  return status.is_link || status.is_junction;
}

// The folder's own subfolder names, listed once per `usable_folders` call and only when a name
// of the top of a Mac drive asks for them.
class FolderNames {
 public:
  explicit FolderNames(const fs::path& folder) : folder_(folder) {}
  explicit FolderNames(std::set<std::string> known) : names_(std::move(known)) {}
  const std::set<std::string>& get() {
    if (!names_) names_ = subfolder_names(folder_);
    return *names_;
  }

 private:
  fs::path folder_;
  std::optional<std::set<std::string>> names_;
};

// Why the subfolder `candidate` of `folder` is left out, or "": the name tables first, then the
// disk for the names that need it. The subfolder's own contents are looked at only when it is a
// real folder: a link is left out anyway, and following it would read outside the source.
std::string folder_reason(const fs::path& folder, Candidate& candidate, FolderNames& siblings) {
  const std::string& k = candidate.folded;
  if (std::string_view reason = reason_by_name(k); !reason.empty()) return std::string(reason);
  if (k == "trash" && is_local_share(folder)) return std::string(LINUX_TRASH_REASON);
  if (!looks_at_disk(k)) return "";
  if (among(k, MAC_SYSTEM_ROOT)) {
    if (all_among(siblings.get(), MAC_DRIVE_SIGNS)) return "Mac system folder - not scanned";
    return "";
  }
  fs::path path = child_path(folder, candidate.name);
  const FileStatus* status = candidate.look(path);
  if (!status || !status->is_folder || is_link_or_junction(*status)) return "";
  if (k == "reports") {
    if (link_status(path / INDEX_NAME).exists) return EARLIER_REPORTS;
  } else if (k == "windows") {
    if (any_among(subfolder_names(path), SYSTEM32)) return "Windows system folder - not scanned";
  } else if (k == "appdata") {
    if (any_among(subfolder_names(path), APPDATA_SIGNS))
      return std::string("Windows app data (program settings and caches) - not scanned") +
             CHOOSE_INSIDE;
  } else if (any_among(subfolder_names(path), APP_CONTENTS)) {  // a name ending in ".app"
    return "Mac app - not scanned";
  }
  return "";
}

void report(const Reporter& reporter, const fs::path& path, const std::string& text) {
  if (reporter) reporter(path, text);
}

// Whether one subfolder is entered: outside the allowed names, a system folder, a link, or one
// that cannot even be checked is left out and reported, in that order.
bool may_enter(const fs::path& folder, Candidate& candidate, FolderNames& siblings,
               const Reporter& skip, const Reporter& problem,
               const std::optional<std::set<std::string>>& allowed, const std::string& reason) {
  fs::path path = child_path(folder, candidate.name);
  if (allowed && !allowed->count(candidate.folded)) {
    report(skip, path, reason);
    return false;
  }
  if (std::string why = folder_reason(folder, candidate, siblings); !why.empty()) {
    report(skip, path, why);
    return false;
  }
  const FileStatus* status = candidate.look(path);
  if (!status) {
    report(problem, path,
           describe(fs::filesystem_error(std::string(CANNOT_CHECK), path, candidate.status_error)));
    return false;
  }
  if (is_link_or_junction(*status)) {
    report(skip, path, LINKED_FOLDER);
    return false;
  }
  return true;
}

// Path components for `folders_overlap`: long-path prefixes removed, "." dropped, ".." taken
// back lexically, and on Windows folded so that letter case does not matter.
std::vector<std::string> components(std::string text, Os os) {
  if (os == Os::windows) text = shown_text(text, os);
  std::vector<std::string> parts;
  auto is_separator = [os](char c) { return c == '/' || (os == Os::windows && c == '\\'); };
  bool absolute_root = !text.empty() && is_separator(text[0]);
  if (absolute_root && os != Os::windows) parts.push_back("/");
  std::size_t rooted = parts.size();
  std::string part;
  auto flush = [&] {
    if (part == "..") {
      bool at_drive = os == Os::windows && parts.size() == 1 && parts[0].ends_with(':');
      if (parts.size() > rooted && !at_drive) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(os == Os::windows ? fold_case(part) : part);
    }
    part.clear();
  };
  for (char c : text) {
    if (is_separator(c))
      flush();
    else
      part += c;
  }
  flush();
  return parts;
}

bool is_prefix(const std::vector<std::string>& shorter, const std::vector<std::string>& longer) {
  return shorter.size() <= longer.size() &&
         std::equal(shorter.begin(), shorter.end(), longer.begin());
}

}  // namespace

std::set<std::string> subfolder_names(const fs::path& folder) {
  std::set<std::string> names;
  try {
    for (const ScannedEntry& entry : scan_folder(folder, ScanSizes::no))
      if (entry.is_folder && !entry.is_link) names.insert(fold_case(entry.name));
  } catch (const fs::filesystem_error&) {
    names.clear();
  }
  return names;
}

std::string system_folder_reason(const fs::path& folder, const std::string& name) {
  Candidate candidate(name, fold_case(name));
  FolderNames siblings(folder);
  return folder_reason(folder, candidate, siblings);
}

bool is_system_library(const fs::path& folder) {
  return any_among(subfolder_names(folder), SYSTEM_LIBRARY_SIGNS);
}

std::vector<std::string> usable_folders(const fs::path& folder,
                                        const std::vector<std::string>& names, const Reporter& skip,
                                        const Reporter& problem,
                                        const std::optional<std::set<std::string>>& allowed,
                                        const std::string& reason) {
  // In folded order; names that fold alike keep the order in which the system listed them. The
  // names are ordered by their place in the list, and each candidate is made only while it is
  // decided, so a folder of fifty thousand subfolders holds their folded names and no more.
  std::vector<std::string> folded;
  folded.reserve(names.size());
  for (const auto& name : names) folded.push_back(fold_case(name));
  std::vector<std::uint32_t> order(names.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::tie(folded[a], a) < std::tie(folded[b], b);
  });
  FolderNames siblings(folder);
  std::vector<std::string> usable;
  for (std::uint32_t i : order) {
    Candidate candidate(names[i], std::move(folded[i]));
    if (may_enter(folder, candidate, siblings, skip, problem, allowed, reason))
      usable.push_back(std::move(candidate.name));
  }
  return usable;
}

std::pair<std::uint64_t, std::uint64_t> count_source(const fs::path& source,
                                                     const std::atomic<bool>& stop,
                                                     const Tick& tick) {
  std::uint64_t files = 0, bytes = 0;
  LibraryMemory memory;
  // The folders still to count: for each folder on the way down, its subfolders not yet
  // counted, by name (not as whole paths: a source of fifty thousand top folders holds them all
  // at once). The order of the walk does not change the count, so they are not sorted here.
  struct Child {
    std::string name;
    SpecialPlace where;
  };
  struct Below {
    fs::path folder;
    std::vector<Child> children;
  };
  std::vector<Below> pending;
  std::optional<std::pair<fs::path, SpecialPlace>> root{
      {source, special_place(source, source, &memory)}};
  for (;;) {
    if (stop) break;
    struct {
      fs::path folder;
      SpecialPlace where;
    } here;
    if (root) {
      here = {std::move(root->first), std::move(root->second)};
      root.reset();
    } else {
      while (!pending.empty() && pending.back().children.empty()) pending.pop_back();
      if (pending.empty()) break;
      Below& below = pending.back();
      here = {child_path(below.folder, below.children.back().name), std::move(below.children.back().where)};
      below.children.pop_back();
    }
    std::vector<ScannedEntry> entries;
    try {
      entries = scan_folder(here.folder, ScanSizes::yes);
    } catch (const fs::filesystem_error&) {
      continue;
    }
    std::optional<std::set<std::string>> allowed =
        allowed_subfolders(here.where.kind, here.where.place);

    // The listing already tells which subfolders are links, so none is looked at again. One
    // pass for the files and the real subfolders' names, a second that makes each subfolder's
    // candidate only while it is decided: a top folder of fifty thousand subfolders holds its
    // listing, their names and the ones to count, and nothing per subfolder beyond.
    std::set<std::string> real_folders;
    std::size_t folder_count = 0;
    for (const ScannedEntry& entry : entries) {
      if (!entry.is_folder) {
        if (allowed) continue;  // a limited folder's own files are not handed on
        ++files;
        bytes += entry.status ? entry.status->size : 0;
        continue;
      }
      ++folder_count;
      if (!entry.is_link) real_folders.insert(fold_case(entry.name));
    }
    FolderNames siblings(std::move(real_folders));
    Below below{here.folder, {}};
    below.children.reserve(folder_count);
    for (ScannedEntry& entry : entries) {
      if (!entry.is_folder) continue;
      std::string folded = fold_case(entry.name);
      Candidate candidate(std::move(entry.name), std::move(folded));
      candidate.looked = true;
      candidate.status.emplace();
      candidate.status->exists = true;
      candidate.status->is_folder = true;
      candidate.status->is_link = entry.is_link;
      if (!may_enter(here.folder, candidate, siblings, nullptr, nullptr, allowed, "")) continue;
      SpecialPlace where = place_below(here.where, child_path(here.folder, candidate.name), candidate.name,
                                       candidate.folded, memory);
      below.children.push_back({std::move(candidate.name), std::move(where)});
    }
    entries = {};
    if (!below.children.empty()) pending.push_back(std::move(below));
    if (tick && !allowed) tick(files, bytes);
  }
  return {files, bytes};
}

bool folders_overlap(const std::string& a, const std::string& b, Os os) {
  auto pa = components(a, os);
  auto pb = components(b, os);
  if (is_prefix(pb, pa)) return true;  // the same folder, or B holds A
  if (is_prefix(pa, pb)) {
    // External drives are mounted under /Volumes, and the walk of a whole Mac drive stays out
    // of it, so a Clean folder there does not lie inside the source "/".
    bool mac_volume =
        os == Os::macos && pa.size() == 1 && pa[0] == "/" && pb.size() >= 3 && pb[1] == "Volumes";
    return !mac_volume;
  }
  return false;
}

}  // namespace sortwell
