// A file opened as the copy run opens it, with a reader over its whole contents. Stays where it
// is made: the reader points at the File beside it.
#pragma once

#include <filesystem>

#include "media/file_reader.h"
#include "platform/file.h"

namespace sortwell::testing {

struct Opened {
  explicit Opened(const std::filesystem::path& path) : file(File::open(path)), reader(file) {}
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;

  File file;
  FileReader reader;
};

}  // namespace sortwell::testing
