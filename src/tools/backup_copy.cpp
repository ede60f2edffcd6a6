// The backup's copies of single files: a Clean folder file made, forced and read back on the
// backup drive before it takes its name, and the index database copied through SQLite and
// checked on this computer's drive, then placed the same way.
#include "tools/backup.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/errors.h"
#include "base/names.h"
#include "base/path_bytes.h"
#include "platform/file.h"
#include "platform/platform.h"
#include "store/kept_index.h"
#include "store/placement.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

constexpr const char* CHANGED_WHILE_COPIED = "the file changed while it was being copied";
constexpr const char* NO_LONGER_MATCHES =
    "the Clean folder's copy no longer matches its fingerprint (it may be damaged), so it was not "
    "backed up and any earlier backup of it was kept; run Health check";
constexpr const char* READ_BACK_DIFFERS =
    "the copy did not match when read back from the backup drive (the drive may be failing); "
    "nothing was replaced";
constexpr const char* DATABASE_CHECK_FAILED = "the copied database failed its check: ";

// Removes the temporary file whatever happens in between.
struct TemporaryFile {
  fs::path path;
  ~TemporaryFile() { remove_quietly(path); }
};

}  // namespace

// "OK" for a backup copy proves: the bytes read from the Clean folder had the SHA-256 the index
// records (when it records one) and did not change while read; the copy was forced to the
// backup drive and, read back with the cache of it dropped, gave the same SHA-256. It proves
// nothing about what the drive will give back later: that is the health check's work.
void backup_copy(const fs::path& source, const fs::path& temp_folder, const fs::path& target,
                 const std::optional<std::string>& expected_sha) {
  CopyGroup copy(temp_folder);
  std::size_t number = 0;
  try {
    number = copy.add_read(File::open(source));
  } catch (const FileChanged&) {
    throw BackupProblem(CHANGED_WHILE_COPIED);
  }
  if (expected_sha && copy.expected(number).sha256 != *expected_sha)
    throw BackupProblem(NO_LONGER_MATCHES);
  if (std::exception_ptr error = copy.verify().front()) {
    try {
      std::rethrow_exception(error);
    } catch (const CopyMismatch&) {
      throw BackupProblem(READ_BACK_DIFFERS);
    }
  }
  // The copy has the Clean folder file's time, which the next backup compares. A drive that
  // will not take it only costs a fresh copy next time.
  copy.replace(number, target);
}

void backup_database(const fs::path& source, const fs::path& temp_folder, const fs::path& target,
                     Database* connection) {
  // Made whole on this computer's own drive, then placed as any other file is (backup_copy):
  // written to the backup drive once from start to end, read back and compared. SQLite writing
  // the copy on the backup drive itself goes back over pages and sets the file's size, which some
  // drives' drivers get wrong (store/held_vfs.h), and the copy would fail its check there.
  TemporaryFile local{fs::temp_directory_path() /
                      (std::string(COPY_PREFIX) + uuid_hex() + std::string(PARTIAL_SUFFIX))};
  std::unique_ptr<Database> opened;
  if (!connection) {
    if (!link_status(source).is_regular)
      throw fs::filesystem_error("Cannot open database", source,
                                 std::make_error_code(std::errc::no_such_file_or_directory));
    opened = std::make_unique<Database>(path_bytes(source), Database::Mode::create, 5000);
    connection = opened.get();
  }
  std::string verdict;
  {
    Database copy(path_bytes(local.path));
    copy_database(*connection, copy);
    verdict = integrity_verdict(copy);
    copy.close();
  }
  opened.reset();
  if (verdict != "ok") throw BackupProblem(DATABASE_CHECK_FAILED + verdict);
  backup_copy(local.path, temp_folder, target, std::nullopt);
}

}  // namespace sortwell
