// Which files of a source the copy run reads as archives, and whether an archive is a Takeout
// export's (whose JSON files date its photos, takeout_index.h). A Takeout archive is a ".zip",
// ".tgz", ".tar.gz" or ".tar" whose name begins "takeout-" or whose first entries lie in the
// export's "Takeout/" folder; with `OpenArchives::every` (the user's choice) every archive of
// those kinds is read, and the rest are copied as files. Asked once per file that has an
// archive's name, on the walk's thread; the name alone decides where it can, and otherwise the
// first entries are read.
#pragma once

#include <cstddef>
#include <string_view>

#include "media/file_reader.h"
#include "platform/platform.h"

namespace sortwell {

enum class OpenArchives { takeout, every };
enum class ArchiveRole { plain_file, takeout, other_archive };

// A Takeout export keeps everything in this folder.
inline constexpr std::string_view TAKEOUT_FOLDER = "Takeout/";
// This many first entries (or all, when there are fewer) must lie in TAKEOUT_FOLDER.
constexpr std::size_t TAKEOUT_PEEK_ENTRIES = 3;

// What to make of the file named `name` whose bytes and status are given. A Takeout name is
// enough to say `takeout` without reading; the reader may still find the file is no archive
// (NotAnArchive), and the caller then handles it as a plain file.
ArchiveRole archive_role(std::string_view name, const FileReader& bytes, const FileStatus& status,
                         OpenArchives open);

}  // namespace sortwell
