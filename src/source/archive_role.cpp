#include "source/archive_role.h"

#include "source/archive_names.h"
#include "source/archive_reader.h"

namespace sortwell {

namespace {

bool in_takeout_folder(const ArchiveEntry& entry) {
  return entry.name.starts_with(TAKEOUT_FOLDER) ||
         (entry.type == EntryType::folder && entry.name == TAKEOUT_FOLDER.substr(0, 7));
}

// Whether the first entries lie in the export's folder. A file that is no archive, or one
// damaged at its start, is not a Takeout archive by its contents.
bool holds_takeout(const FileReader& bytes, const FileStatus& status) {
  try {
    ArchiveReader reader(bytes, status);
    std::size_t seen = 0;
    while (seen < TAKEOUT_PEEK_ENTRIES) {
      std::optional<ArchiveEntry> entry = reader.next();
      if (!entry) break;
      if (!in_takeout_folder(*entry)) return false;
      ++seen;
    }
    return seen > 0;
  } catch (const NotAnArchive&) {
    return false;
  } catch (const ArchiveStopped&) {
    return false;
  }
}

}  // namespace

ArchiveRole archive_role(std::string_view name, const FileReader& bytes, const FileStatus& status,
                         OpenArchives open) {
  if (!archive_format_by_name(name)) return ArchiveRole::plain_file;
  if (is_takeout_name(name) || holds_takeout(bytes, status)) return ArchiveRole::takeout;
  return open == OpenArchives::every ? ArchiveRole::other_archive : ArchiveRole::plain_file;
}

}  // namespace sortwell
