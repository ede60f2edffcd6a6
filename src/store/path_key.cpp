/*
 * Builds the key a path is stored under: its shown text when its bytes are valid UTF-8, else the
 * raw bytes marked `raw`, which `bind_key` binds as a blob.
 */
#include "store/path_key.h"

#include "base/path_bytes.h"
#include "base/text.h"
#include "base/unicode.h"

namespace sortwell {

PathKey path_key(const std::filesystem::path& path) {
  std::string bytes = path_bytes(path);
  if (is_valid_utf8(bytes)) return PathKey(shown(path), false);
  return PathKey(std::move(bytes), true);
}

Statement& bind_key(Statement& statement, int index, const PathKey& key) {
  return key.raw ? statement.bind_blob(index, key.bytes) : statement.bind(index, key.bytes);
}

}  // namespace sortwell
