/*
 * Gathers a finished copy run's results and reads its reports back. `run_copy` runs `run_job` to
 * its end on the calling thread, then `gather_outcome` drains the event queue into a `RunOutcome`.
 * `read_csv` parses a report while checking its byte-order mark, CRLF line ends and quoting.
 * `expect_coverage_matches_reports` holds report.html's coverage rows against errors.csv and
 * skipped.csv as `read_csv` returns them.
 */
#include "support/run_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "base/names.h"
#include "base/text.h"
#include "support/temp_folder.h"

namespace sortwell::testing {

namespace fs = std::filesystem;

Rows read_csv(const fs::path& path) {
  std::string text = read_file(path);
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << path << ": no byte-order mark";
  // Starts with one open row; each CRLF closes the row and opens the next, so "h\r\na,b\r\n"
  // leaves [["h"],["a","b"],[]].
  Rows rows(1);
  std::string field;
  bool quoted = false;
  // Starts past the three mark bytes even when the mark is missing; that case is already reported
  // by the check above.
  for (std::size_t i = 3; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote is one literal quote, and a comma or CRLF is kept in the
      // field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::exchange(field, ""));
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.back().push_back(std::exchange(field, ""));
      rows.emplace_back();
    } else {
      EXPECT_NE(c, '\n') << path << ": a line feed without its carriage return";
      field += c;
    }
  }
  // A well-formed file leaves only the empty row opened by its last CRLF and no pending field.
  EXPECT_TRUE(rows.back().empty() && field.empty()) << path << ": last line unterminated";
  rows.pop_back();
  // The first row is the header; an empty file gives no rows at all.
  if (!rows.empty()) rows.erase(rows.begin());  // the header
  return rows;
}

std::string RunOutcome::summary() const {
  // Its lines as read, whatever the system ends them with (CRLF on Windows; report_files_test
  // holds each system to its own).
  std::string text = read_file(report_folder / "summary.txt");
  std::erase(text, '\r');
  return text;
}

bool RunOutcome::said(const std::string& line) const {
  return std::find(messages.begin(), messages.end(), line) != messages.end();
}

RunOutcome gather_outcome(EventQueue& events) {
  RunOutcome outcome;
  // Takes only what is already queued, so the job must have finished sending first.
  while (auto event = events.try_take()) {
    switch (event->kind) {
      case JobEvent::Kind::message:
        outcome.messages.push_back(event->text);
        break;
      case JobEvent::Kind::report_folder:
        outcome.report_folder = event->folder;
        break;
      case JobEvent::Kind::progress:
        ++outcome.progress_events;
        break;
      case JobEvent::Kind::done:
        ++outcome.done_events;
        // Counting done events as well as keeping the last one's text lets `run_copy` flag a
        // duplicate.
        outcome.done = event->text;
        break;
    }
  }
  return outcome;
}

void expect_coverage_matches_reports(const std::vector<CoverRow>& rows, const fs::path& source,
                                     const fs::path& report_folder) {
  const Rows errors = read_csv(report_folder / "errors.csv");
  const Rows skipped = read_csv(report_folder / "skipped.csv");
  const std::string base = shown(source);
  for (const CoverRow& row : rows) {
    if (row.kind != "whole" && row.kind != "missing") continue;
    SCOPED_TRACE(row.name);
    auto below = [&](const std::string& path) {
      // Files at the top have no folder row of their own, so they are matched by their parent
      // being the source itself.
      if (row.name == "Files directly in the source folder")
        return shown(fs::path(path).parent_path()) == base;
      // The trailing slash keeps a row named "Photos" from taking in "Photos 2/…".
      return path.starts_with(base + "/" + row.name + "/");
    };
    std::size_t not_kept = 0;
    for (const auto& error : errors)
      if (below(error.at(0))) ++not_kept;
    // A skipped file counts against a folder only when its name puts it among photos or videos.
    for (const auto& skip : skipped) {
      Category category = category_of(fs::path(skip.at(0)).filename().string());
      if (below(skip.at(0)) && (category == Category::photos || category == Category::videos))
        ++not_kept;
    }
    if (row.kind == "whole")
      EXPECT_EQ(not_kept, 0u) << "said to be whole";
    else
      EXPECT_GT(not_kept, 0u) << "said to miss files";
  }
}

RunOutcome run_copy(const fs::path& source, const fs::path& clean, RunMode mode, Reread reread,
                    const StopFlag* stop, OpenArchives open_archives) {
  fs::create_directories(clean);
  EventQueue events;
  // Stands in when the caller gives no stop flag; it outlives `run_job`, which returns before this
  // function does.
  StopFlag never{false};
  IndexChecks checks;
  run_job(source, clean, mode, events, stop ? *stop : never, checks, reread,
          ReadAheadMode::threads, open_archives);
  RunOutcome outcome = gather_outcome(events);
  EXPECT_LE(outcome.done_events, 1) << "a second done event";
  EXPECT_FALSE(outcome.done.empty()) << "no done event";
  return outcome;
}

}  // namespace sortwell::testing
