// report.html, the page a copy run leaves beside its CSV reports and summary.txt: the result at
// a glance in the summary's own words, whether each top folder of the source is now in the Clean
// folder, the photos and videos by month with the months that have none, where the duplicates
// came from, the problems and files to look at grouped by reason, and the Clean folder's folders
// the run added to. One self-contained file (inline style and SVG, no script, nothing fetched),
// light or dark as the system is, printable. Made from the run's tally (run_tally.h) at the end
// of the run, on its worker thread; it never reads the CSV reports back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/copy_run.h"
#include "run/run_tally.h"

namespace sortwell {

inline constexpr const char* REPORT_PAGE = "report.html";

// What the page says besides the tally.
struct PageFacts {
  RunMode mode = RunMode::dry_run;
  bool walked_all = false;           // the run finished its walk of the source
  std::vector<std::string> summary;  // summary.txt's lines
  // The Clean folder's photos and videos by month (store/kept_months.h) at the end of the run (a
  // dry run: as a real run would leave it); absent when the index could not be read.
  std::optional<std::map<std::string, std::uint64_t>> clean_months;
};

std::string report_page(const RunTally& tally, const PageFacts& facts);

// Writes the page into `report_folder` as REPORT_PAGE, through to the drive; throws
// fs::filesystem_error when it cannot.
void write_report_page(const std::filesystem::path& report_folder, const RunTally& tally,
                       const PageFacts& facts);

}  // namespace sortwell
