// Windows side of placing files, built only on Windows: hard links, renames that never replace,
// copies of a file's contents, and the read-only attribute that keeps a file from being removed.
//
// What the calls guarantee:
// - rename_no_replace is MoveFileExW without MOVEFILE_REPLACE_EXISTING: one step, and it
//   fails with "file exists" when the target is there.
#include "platform/platform.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/names.h"
#include "platform/file.h"
#include "platform/handle_windows.h"
#include "platform/interrupt.h"
#include "platform/windows_error.h"

namespace sortwell {

namespace {

// Bytes copied per step, between which an immediate stop is looked for.
constexpr std::size_t COPY_STEP = 1 << 20;

}  // namespace

void make_hard_link(const fs::path& existing, const fs::path& target, std::error_code& error) {
  if (!CreateHardLinkW(io_text(target).c_str(), io_text(existing).c_str(), nullptr))
    error = windows_error(GetLastError());
  else
    error.clear();
}

void rename_no_replace(const fs::path& from, const fs::path& to, std::error_code& error) {
  // Without MOVEFILE_REPLACE_EXISTING the system refuses an existing target in the same step.
  if (!MoveFileExW(io_text(from).c_str(), io_text(to).c_str(), 0))
    error = windows_error(GetLastError());
  else
    error.clear();
}

bool renames_open_files() { return false; }

void copy_file_contents(const fs::path& source, const fs::path& target) {
  copy_file_contents(File::open(source), target);
}

void copy_file_contents(const File& source, const fs::path& target) {
  Handle out(open_handle(target, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN));
  if (!out.valid()) throw_last_error("Cannot create file", target);
  std::vector<char> buffer(COPY_STEP);
  for (std::int64_t offset = 0;;) {
    check_interrupt();
    std::size_t n = source.read_at(offset, buffer.data(), buffer.size());
    if (n == 0) break;
    offset += static_cast<std::int64_t>(n);
    write_all(out.get(), buffer.data(), n, target);
  }
  if (!CloseHandle(out.release())) throw_last_error("Cannot close file", target);
}

void clear_file_flags(const fs::path& path) {
  // The read-only attribute is what keeps a file from being removed on Windows.
  std::wstring text = io_text(path);
  DWORD attributes = GetFileAttributesW(text.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(text.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

fs::path make_temporary_folder(std::string_view prefix) {
  // The user's own temporary folder, which others may not enter; a random name is taken once.
  for (;;) {
    fs::path folder = fs::temp_directory_path() / (std::string(prefix) + uuid_hex().substr(0, 12));
    if (CreateDirectoryW(long_path(folder).c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      throw_last_error("Cannot make a temporary folder", folder);
  }
}

}  // namespace sortwell
