// The checks made before a copy run starts, the same for the window and the command line, in
// the window's order.
#include <atomic>

#include "base/names.h"
#include "base/path_bytes.h"
#include "base/text.h"
#include "platform/platform.h"
#include "run/copy_run.h"
#include "source/archive_names.h"
#include "source/source_filter.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// Whether the file has the name of an archive the run reads as a folder: one may be the source.
bool is_archive_name(const fs::path& file) {
  return archive_format_by_name(path_bytes(file.filename())).has_value();
}

}  // namespace

std::optional<std::string> copy_refusal(const fs::path& source, const fs::path& destination,
                                        IndexChecks& checks) {
  if (destination.empty()) return "Choose the destination (Clean) folder first.";
  if (source.empty()) return "Choose both folders first.";
  std::error_code error;
  FileStatus status = followed_status(long_path(source), error);
  if (!error && !status.is_folder && !(status.is_regular && is_archive_name(source)))
    return "The source is a file, not a folder.";
  if (error) return "Source folder does not exist.";
  if (folders_overlap(path_bytes(source), path_bytes(destination)))
    return "Use separate folders. Neither folder may be inside the other.";
  if (!link_status(long_path(destination)).exists) return std::nullopt;  // made by the front end
  return clean_folder_refusal(destination, checks);
}

std::optional<std::string> unwritable_refusal(const fs::path& destination) {
  if (std::error_code error = write_probe(long_path(destination)))
    return "The Clean folder " + shown(destination) + " cannot be written: " + plain_reason(error) +
           ".";
  return std::nullopt;
}

}  // namespace sortwell
