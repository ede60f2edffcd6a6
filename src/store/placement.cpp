/*
 * Gives copies their final place in the Clean folder or a backup. Each CopyGroup copy goes through
 * add_copy. It makes a uniquely named partial file in the staging folder, has a callback fill it
 * and return the fingerprint to check, starts its write-out and records it with the source's
 * times. verify then writes every copy out, drops it from the cache and reads it back. place or
 * replace names each copy that passed and sets its times again. place_file retries on name
 * clashes, and link_or_move prefers a hard link, falling back to a rename that never replaces.
 * Whoever still holds a temporary path removes that file.
 */
#include "store/placement.h"

#include <utility>

#include "base/errors.h"
#include "base/path_bytes.h"
#include "platform/digest.h"
#include "platform/interrupt.h"
#include "platform/fingerprint.h"
#include "platform/folder_scan.h"
#include "platform/platform.h"
#include "store/kept_index.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// A name clash is retried with a freshly chosen name up to this many times before placing gives
// up.
constexpr int PLACE_ATTEMPTS = 5;

bool is_clash(const std::error_code& error) {
  // Only "file exists" is a clash worth retrying; every other failure is rethrown.
  return error == std::errc::file_exists;
}

[[noreturn]] void fail(const char* what, const fs::path& a, const fs::path& b,
                       std::error_code error) {
  throw fs::filesystem_error(what, a, b, error);
}

// Removes `temporary` whatever happens in between.
struct TemporaryFile {
  fs::path path;
  // Whoever takes the file over clears the path, so at the end this removes only a file still left
  // here.
  ~TemporaryFile() { remove_quietly(path); }
};

}  // namespace

void copy_contents(const File& source, const fs::path& target) {
  copy_file_contents(source, target);
  std::error_code ignored;
  set_file_times(target, source.status().atime_ns, source.status().mtime_ns, ignored);
}

CopyGroup::CopyGroup(fs::path temp_folder) : temp_folder_(std::move(temp_folder)) {}

CopyGroup::~CopyGroup() { clear(); }

std::size_t CopyGroup::add(const File& source, const Fingerprint& expected) {
  // The file is copied as it is, and the caller's fingerprint becomes what verify checks it
  // against.
  std::size_t number = add_copy([&](const fs::path& temporary) {
    copy_contents(source, temporary);
    return expected;
  });
  // Times are kept in the group because renaming may change them, and times_again sets them once
  // more from here.
  keep_times(number, source);
  return number;
}

void CopyGroup::keep_times(std::size_t number, const File& source) {
  copies_[number].atime_ns = source.status().atime_ns;
  copies_[number].mtime_ns = source.status().mtime_ns;
}

// The copy's times once more under its final name: some drives' drivers (fusefat) give a file the
// time of the rename when it takes a new name, and a backup that found the time changed would copy
// it again every time. Failure ignored, as for the first setting.
void CopyGroup::times_again(std::size_t number, const fs::path& named) {
  std::error_code ignored;
  set_file_times(named, copies_[number].atime_ns, copies_[number].mtime_ns, ignored);
}

std::size_t CopyGroup::add_read(const File& source) {
  std::size_t number = add_copy([&](const fs::path& temporary) {
    // The SHA-256 is taken from the same reading that fills the copy, so the source is read once.
    Digest sha(DigestKind::sha256);
    Fingerprint read;
    {
      // The output is closed at the end of this block, before the times are set, so no later write
      // changes them.
      NewFile out = NewFile::create(temporary);
      read.size = read_hashed(source, {&sha}, [&](const unsigned char* data, std::size_t size) {
        out.write(data, size);
      });
    }
    read.sha256 = sha.hex();
    std::error_code ignored;
    set_file_times(temporary, source.status().atime_ns, source.status().mtime_ns, ignored);
    return read;
  });
  keep_times(number, source);
  return number;
}

std::size_t CopyGroup::adopt(StagedFile& staged, const Fingerprint& expected) {
  // Read before the callback, since staged is released inside it.
  const std::int64_t mtime_ns = staged.mtime_ns;
  std::size_t number = add_copy([&](const fs::path& temporary) {
    // Renamed before release, so that if the rename throws, staged still owns its file and removes
    // it.
    fs::rename(staged.path(), temporary);
    staged.release();
    std::error_code ignored;
    // A stream entry has only one time, so both times are set to it.
    set_file_times(temporary, mtime_ns, mtime_ns, ignored);
    return expected;
  });
  copies_[number].atime_ns = copies_[number].mtime_ns = mtime_ns;
  return number;
}

StagedFile::StagedFile(const fs::path& folder) {
  fs::create_directory(folder);
  // The same name form as the group's copies, so the leftover cleanup at the next start recognises
  // it.
  fs::path path =
      folder / (std::string(COPY_PREFIX) + uuid_hex() + std::string(PARTIAL_SUFFIX));
  out_.emplace(NewFile::create(path));
  // Set only once the file exists, so a failed creation leaves the destructor nothing to remove.
  path_ = std::move(path);
}

StagedFile::~StagedFile() {
  // The file is closed before it is removed.
  out_.reset();
  if (!path_.empty()) remove_quietly(path_);
}

void StagedFile::write(const char* data, std::size_t length) {
  out_->write(data, length);
  md5_.update(data, length);
  sha256_.update(data, length);
  size_ += length;
}

Fingerprint StagedFile::finish() {
  out_.reset();
  return Fingerprint{size_, md5_.hex(), sha256_.hex()};
}

fs::path StagedFile::release() {
  // Leaves path_ empty, so the destructor no longer removes the file.
  return std::exchange(path_, fs::path());
}

std::size_t CopyGroup::add_copy(const std::function<Fingerprint(const fs::path&)>& write) {
  // Only the last level is made; if its parent is missing this throws instead of rebuilding a
  // vanished drive's folders.
  fs::create_directory(temp_folder_);
  TemporaryFile temporary{temp_folder_ /
                          (std::string(COPY_PREFIX) + uuid_hex() + std::string(PARTIAL_SUFFIX))};
  // If write throws, the TemporaryFile removes the partial file.
  Fingerprint expected = write(temporary.path);
  // The write-out starts now, so the drive works while later copies are made; verify waits for all
  // of them.
  File::open(temporary.path).start_write_out();
  copies_.push_back({std::move(temporary.path), expected});
  temporary.path.clear();  // the group's now
  // Sums the expected sizes that full() compares with MAX_BYTES.
  bytes_ += expected.size;
  // A copy's number is its index in copies_, which clear alone empties.
  return copies_.size() - 1;
}

std::vector<std::exception_ptr> CopyGroup::verify() {
  std::vector<std::exception_ptr> errors(copies_.size());
  auto each = [&](auto&& step) {
    for (std::size_t i = 0; i < copies_.size(); ++i) {
      // A copy that failed its write-out pass is not read back.
      if (errors[i]) continue;
      try {
        step(copies_[i]);
      } catch (const Interrupted&) {
        // An interruption ends the whole verification rather than being recorded against one copy.
        throw;
      } catch (const std::exception&) {
        errors[i] = std::current_exception();
      }
    }
  };
  // Written out to the drive, then dropped from the cache, so that the read-back comes from the
  // drive itself; all of them asked for at once, so the drive reads them in one go.
  each([](const Copy& copy) {
    File written = File::open(copy.temporary);
    written.write_out();
    written.drop_cached();
    written.read_soon();
  });
  each([](const Copy& copy) {
    File copied = File::open(copy.temporary);
    // The size is compared first, so a copy of the wrong length is never hashed.
    if (copied.status().size != copy.expected.size || sha256_of(copied) != copy.expected.sha256)
      throw CopyMismatch("Copy failed verification (copied data did not match the original)");
  });
  return errors;
}

fs::path CopyGroup::place(std::size_t number, const Choose& choose,
                          const BeforePlace& before_place) {
  fs::path placed = place_file(copies_.at(number).temporary, choose, before_place);
  // The temporary name no longer exists after placing, so clear must skip it.
  copies_[number].temporary.clear();
  times_again(number, placed);
  return placed;
}

void CopyGroup::replace(std::size_t number, const fs::path& target) {
  replace_file(copies_.at(number).temporary, target);
  copies_[number].temporary.clear();
  times_again(number, target);
}

void CopyGroup::clear() {
  for (const Copy& copy : copies_)
    if (!copy.temporary.empty()) remove_quietly(copy.temporary);
  copies_.clear();
  bytes_ = 0;
}

fs::path verified_copy(const File& source, const fs::path& temp_folder, const Fingerprint& expected,
                       const Choose& choose, const BeforePlace& before_place) {
  CopyGroup group(temp_folder);
  group.add(source, expected);
  // A group of one gives exactly one entry; an error is rethrown as it was.
  if (std::exception_ptr error = group.verify().front()) std::rethrow_exception(error);
  return group.place(0, choose, before_place);
}

fs::path review_copy(const fs::path& source, const fs::path& temp_folder, const fs::path& folder,
                     const std::string& name, const IsTaken& is_taken) {
  // Unlike a group's staging folder, parents are made here.
  fs::create_directories(temp_folder);
  TemporaryFile temporary{temp_folder /
                          (std::string(REVIEW_PREFIX) + uuid_hex() + std::string(PARTIAL_SUFFIX))};
  copy_contents(File::open(source), temporary.path);
  // On success link_or_move has already removed the temporary name, so the TemporaryFile finds
  // nothing left to remove.
  return place_file(temporary.path, [&] { return available_name(folder, name, is_taken); });
}

fs::path place_file(const fs::path& temporary, const Choose& choose,
                    const BeforePlace& before_place) {
  for (int attempt = 0; attempt < PLACE_ATTEMPTS; ++attempt) {
    // Asked anew on every attempt, so a name taken since the last try gives way to another.
    fs::path target = choose();
    fs::create_directories(target.parent_path());
    // Runs on every attempt, so it may be told several targets before one is placed.
    if (before_place) before_place(target);
    try {
      link_or_move(temporary, target);
      return target;
    } catch (const fs::filesystem_error& error) {
      if (!is_clash(error.code())) throw;
    }
  }
  throw std::runtime_error("Could not find a free filename");
}

void replace_file(const fs::path& temporary, const fs::path& target) {
  if (!exists_no_follow(temporary))
    throw fs::filesystem_error("The copy is gone", temporary,
                               std::make_error_code(std::errc::no_such_file_or_directory));
  fs::create_directories(target.parent_path());
  // fs::rename replaces an existing target in one step, unlike link_or_move.
  fs::rename(temporary, target);
}

void link_or_move(const fs::path& temporary, const fs::path& target) {
  std::error_code error;
  // A hard link fails with file_exists when the target is there, so it never overwrites.
  make_hard_link(temporary, target, error);
  if (!error) {
    // A failure to remove the temporary name is ignored: the file already has its place, and a
    // leftover in the staging folder is cleared at the next start.
    fs::remove(temporary, error);
    return;
  }
  if (is_clash(error)) fail("Cannot place file", temporary, target, error);
  // Drives without hard links (exFAT, FAT32, many network shares): rename instead. The run
  // holds the Clean folder's lock, so no other run takes the name in between.
  if (exists_no_follow(target))
    fail("Cannot place file", temporary, target, std::make_error_code(std::errc::file_exists));
  // Refuses to replace, so a target that appeared after the check still stops it.
  rename_no_replace(temporary, target, error);
  if (error) fail("Cannot place file", temporary, target, error);
}

bool remove_quietly(const fs::path& path) {
  std::error_code error;
  // A path already missing counts as removed.
  if (!exists_no_follow(path)) return true;
  fs::remove(path, error);
  // A locked or read-only file gets its flags cleared and owner read and write permission, and
  // removal is tried once more.
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
    clear_file_flags(path);
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ignored);
    fs::remove(path, error);
  }
  // The result is whether the path is gone now, not whether the removal reported success.
  return !exists_no_follow(path);
}

int remove_leftover_partials(const fs::path& destination, const fs::path& temp_folder,
                             const IsListed& is_listed) {
  std::vector<fs::path> folders = {temp_folder};
  for (const char* name : CATEGORY_FOLDERS) folders.push_back(destination / name);
  folders.push_back(destination / "Review");
  int removed = 0;
  for (const auto& folder : folders) {
    // In the staging folder every regular file is removed; elsewhere only unlisted files of the
    // partial name form.
    bool staging = folder == temp_folder;
    FolderEntries entries;
    try {
      entries = list_folder(folder);
    } catch (const fs::filesystem_error&) {
      // A missing or unreadable folder is skipped.
      continue;
    }
    for (const auto& name : entries.files) {
      fs::path path = child_path(folder, name);
      // Outside the staging folder, a name of our form may still be a user's file kept there.
      if (!staging && (!is_own_partial(name) || is_listed(path))) continue;
      // Only regular files are removed, never links or other kinds, and only those actually gone
      // are counted.
      if (link_status(path).is_regular && remove_quietly(path)) ++removed;
    }
    if (!staging) continue;
    for (const auto& name : entries.folders) {
      fs::path path = child_path(folder, name);
      // Only in the staging folder are work folders with this prefix removed whole, and never
      // through a link.
      if (name.starts_with(LIBRARY_DB_FOLDER) && !link_status(path).is_link) {
        std::error_code ignored;
        fs::remove_all(path, ignored);
      }
    }
  }
  return removed;
}

}  // namespace sortwell
