// What `inspect` holds while it answers (inspect.cpp), and for an archive's entries
// (inspect_archive.cpp). Private to the run room.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/copy_run_state.h"
#include "run/inspect.h"
#include "store/kept_names.h"
#include "store/kept_table.h"
#include "store/sqlite.h"

namespace sortwell {

// What a file decided would become of it, for the clip or sidecars that follow it.
struct Decided {
  std::optional<std::filesystem::path> target;
  bool duplicate = false;
};

struct Inspector::State {
  // For an archive's entries: opens one (in place of the file system), and gives the date of a
  // Takeout JSON of its export by name.
  std::function<void(const FileStep&, Prepared&)> open_entry;
  std::function<EntrySidecarDate(const FileStep&)> entry_dates;
  std::optional<std::filesystem::path> clean_io;
  DriveNames clean_names{NameCase::kept};  // the Clean folder's names as its drive compares them
  std::unique_ptr<Database> db;
  std::unique_ptr<KeptTable> index;

  Inspection inspect_step(const FileStep& step, const std::vector<FileStep>& steps,
                          Decided& decided, int depth);
  Decided decide_partner(const std::string& name, const std::vector<FileStep>& steps, int depth);
  std::filesystem::path shown_base() const { return clean_io.value_or(std::filesystem::path()); }
};

}  // namespace sortwell
