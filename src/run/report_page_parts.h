// The pieces report.html (report_page.h) is made of, shared by the files that draw its
// sections: the summary's lines looked up, names escaped and linked, and each section written
// onto the end of the page. Called only by report_page.
#pragma once

#include <string>
#include <string_view>

#include "run/report_page.h"
#include "run/run_tally.h"

namespace sortwell {

std::string esc(std::string_view text);
bool dry(const PageFacts& facts);
std::string line_starting(const PageFacts& facts, std::string_view start);
std::string value_of(const std::string& line);
std::string csv_link(std::string_view name);
std::string below(const std::string& base, const std::string& path);
std::string source_folder_text(const RunTally& tally, const std::string& folder);

// Whether each top folder of the source is now in the Clean folder.
void coverage(std::string& out, const RunTally& tally, const PageFacts& facts);
// The photos and videos by month, with the months that have none.
void timeline(std::string& out, const RunTally& tally, const PageFacts& facts);
// Where the duplicates came from.
void duplicates(std::string& out, const RunTally& tally, const PageFacts& facts);
// The problems and files to look at, grouped by reason.
void to_look_at(std::string& out, const RunTally& tally, const PageFacts& facts);
// The Clean folder's folders the run added to.
void added(std::string& out, const RunTally& tally, const PageFacts& facts);

}  // namespace sortwell
