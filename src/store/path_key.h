// The key by which the databases remember a file by its path: its text as shown, for paths that
// are valid UTF-8; the raw bytes of the path otherwise, stored as a blob that no text key can
// equal ("a\xff.bin" on disk and a name spelled "a\xFF.bin" are two files).
#pragma once

#include <filesystem>
#include <string>

#include "store/sqlite.h"

namespace sortwell {

struct PathKey {
  PathKey(std::string text) : bytes(std::move(text)) {}  // a text key (tests)
  PathKey(std::string bytes, bool raw) : bytes(std::move(bytes)), raw(raw) {}
  std::string bytes;
  bool raw = false;
};

PathKey path_key(const std::filesystem::path& path);

// Binds the key as text or as a blob.
Statement& bind_key(Statement& statement, int index, const PathKey& key);

}  // namespace sortwell
