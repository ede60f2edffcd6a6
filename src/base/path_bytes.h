// A path as the bytes we store and compare it by, and back: the one place that knows how a
// system's path is held (bytes on POSIX systems, UTF-16 on Windows). Pure; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sortwell {

// The bytes a path is stored and compared as (path keys, the index's places, names from a
// folder listing): on POSIX systems the path's own bytes; on Windows its UTF-16 written as
// UTF-8, where a surrogate without its partner (which Windows allows in names) becomes the
// three bytes UTF-8 would give it (WTF-8). Such bytes are not valid UTF-8, so they are shown
// escaped like any other name that is not, and no two names share their bytes.
std::string path_bytes(const std::filesystem::path& path);
// The path those bytes stand for: path_of_bytes(path_bytes(p)) == p on every system.
std::filesystem::path path_of_bytes(std::string_view bytes);

// `folder` and, in it, the entry `name` (path bytes, as a folder listing gives them), taken as
// one name whatever it holds. On Windows, `folder / name` reads a name with a ':' ("c:x.jpg",
// which a drive written from Linux can hold) as a path on another drive, in place of the folder.
std::filesystem::path child_path(const std::filesystem::path& folder, std::string_view name);

// `folder` with the names of `relative` ("Photos/2019/2019-07/a.jpg": names in path bytes,
// joined by "/", as places below a folder are stored) appended one by one, so that the system's
// own separator stands between them: a Windows long-form path ("\\?\") takes no "/".
std::filesystem::path join_names(const std::filesystem::path& folder, std::string_view relative);

}  // namespace sortwell
