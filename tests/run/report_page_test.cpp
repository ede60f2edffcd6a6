// report.html as the copy run leaves it: which top folders are whole in the Clean folder and why
// the others are not, the months with the Clean folder's photos and videos and the gaps between
// them, the folders the duplicates came from, and a page that cannot be written.
#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>
#include <regex>

#include "base/path_bytes.h"
#include "base/text.h"
#include "platform/drive_watch.h"
#include "run/copy_run_state.h"
#include "run/report_page.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::CoverRow;
using testing::read_file;
using testing::run_copy;
using testing::RunOutcome;
using testing::TempFolder;
using testing::write_file;

// Every run writes its page under the fixed name REPORT_PAGE inside its own report folder, so
// reading that one file gives the whole page.
std::string page_of(const RunOutcome& run) {
  return read_file(run.report_folder / REPORT_PAGE);
}

// The part of the page inside <section id="{id}">.
std::string section(const std::string& page, const std::string& id) {
  // The tag is searched without its closing ">" so that further attributes may follow the id. A
  // missing section gives "", and every check below then fails.
  std::size_t start = page.find("<section id=\"" + id + "\"");
  if (start == std::string::npos) return "";
  // The section ends at the first "</section>" after its start, so a nested section would cut it
  // short. If there is no closing tag, find gives npos, and substr clamps the oversized length to
  // the end of the page.
  return page.substr(start, page.find("</section>", start) - start);
}

// Tags are dropped first, so the text of adjacent cells runs together with no space between them.
// The tests below rely on that, as in "folder:1: Cannot open".
std::string text_of(std::string html) {
  html = std::regex_replace(html, std::regex("<[^>]*>"), "");
  // "&amp;" is undone last, so an escaped entity such as "&amp;lt;" becomes the literal "&lt;"
  // rather than "<". Undoing it first would unescape that text twice.
  for (auto [from, to] : {std::pair{"&lt;", "<"},
                          {"&gt;", ">"},
                          {"&quot;", "\""},
                          {"&#x27;", "'"},
                          {"&nbsp;", " "},
                          {"&rarr;", "->"},
                          {"&amp;", "&"}})
    replace_all(html, from, to);
  return html;
}

// The rows of the page's coverage tables: class, folder name as text, what it says.
std::vector<CoverRow> cover_rows(const std::string& page) {
  // Only the coverage section is searched, so tables elsewhere on the page cannot add rows.
  std::string coverage = section(page, "coverage");
  std::vector<CoverRow> rows;
  // Group 1 is the row's class, group 2 is the header cell and group 3 is the rest of the row. "."
  // does not match line breaks in std::regex's default grammar, so a row has to sit on one line to
  // be found.
  std::regex row(R"re(<tr class="(\w+)"><th scope="row">(.*?)</th>(.*?)</tr>)re");
  for (auto it = std::sregex_iterator(coverage.begin(), coverage.end(), row);
       it != std::sregex_iterator(); ++it) {
    std::string name = (*it)[2];
    // Anything from " <span" on is dropped from the header, leaving the folder name alone. If no
    // span is present, find gives npos and the whole header is kept.
    name = name.substr(0, name.find(" <span"));
    // Both the name and the rest of the row go through text_of. The expectations can therefore be
    // written as plain text with entities already undone.
    rows.push_back({(*it)[1], text_of(name), text_of((*it)[3])});
  }
  return rows;
}

// Returns the first row with exactly that name, or nullptr. The pointer points into `rows`, so it
// stays valid only while that vector is unchanged.
const CoverRow* row_named(const std::vector<CoverRow>& rows, const std::string& name) {
  for (const CoverRow& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

// Fails the opening of one file and the listing of one folder, as a failing drive would.
struct FailingDrive : DriveWatch {
  // Paths are compared whole, so only these two exact paths fail. Files or folders below
  // bad_folder are not matched by this comparison.
  fs::path bad_file, bad_folder;
  // Returns EIO for the one bad file and 0 for every other path.
  int opening(const fs::path& path) override { return path == bad_file ? EIO : 0; }
  // Returns EACCES for the one bad folder and 0 for every other folder.
  int listing(const fs::path& folder) override { return folder == bad_folder ? EACCES : 0; }
};

// The source mixes the cases the coverage table can show: plain copies, duplicates, an unreadable
// file, a symlink, a settings file, an unlistable subfolder, a recycle bin and an earlier Clean
// folder.
TEST(ReportPage, SaysWhichTopFoldersAreWholeInTheCleanFolderAndWhyTheOthersAreNot) {
  SORTWELL_NEED_LINKS();
  TempFolder temp;
  const fs::path source = temp / "Old drive", clean = temp / "Clean";
  write_file(source / "notes.txt", "a note");
  write_file(source / "Phone/Camera/IMG_20190105_100000.jpg", "photo 1");
  write_file(source / "Phone/Camera/IMG_20190210_100000.jpg", "photo 2");
  // Both Backup photos share their contents with the Phone photos, so Backup is whole through
  // duplicates rather than through copies.
  write_file(source / "Backup/IMG_20190105_100000.jpg", "photo 1");
  write_file(source / "Backup/holiday.jpg", "photo 2");
  write_file(source / "Backup/IMG_20190620_100000.jpg", "photo 3");
  write_file(source / "Broken/good.jpg", "good");
  write_file(source / "Broken/bad.jpg", "unreadable");
  // Links holds only a symlink to a Phone photo, and the row for Links points to skipped.csv.
  fs::create_directories(source / "Links");
  fs::create_symlink(source / "Phone/Camera/IMG_20190105_100000.jpg", source / "Links/link.jpg");
  write_file(source / "Mixed/a.jpg", "mixed");
  write_file(source / "Mixed/.DS_Store", "settings");
  write_file(source / "Shut/open.jpg", "open");
  write_file(source / "Shut/inner/c.jpg", "behind a lock");
  write_file(source / "$RECYCLE.BIN/old.jpg", "thrown away");
  // A Clean folder an earlier run filled, kept inside the source.
  write_file(temp / "seed/IMG_20180101_000000.jpg", "seed photo");
  // The seed run ends before the failing drive below exists, so the earlier Clean folder is built
  // without any failures.
  ASSERT_EQ(run_copy(temp / "seed", source / "Archive/Old Clean").done, "Finished");
  FailingDrive drive;
  // Broken/good.jpg can still be read; only bad.jpg fails, which is enough to mark the folder
  // missing.
  drive.bad_file = source / "Broken/bad.jpg";
  // Shut/open.jpg is reached, but Shut/inner cannot be listed, so Shut is marked missing.
  drive.bad_folder = source / "Shut/inner";
  ScopedDriveWatch failing(drive);

  struct Mode {
    RunMode mode;
    const char* is;
  } modes[] = {{RunMode::dry_run, "would be"}, {RunMode::copy, "is"}};
  for (const Mode& m : modes) {
    SCOPED_TRACE(m.is);
    // Each mode writes its own page, and every check below reads the page of the run just made.
    RunOutcome run = run_copy(source, clean, m.mode);
    ASSERT_EQ(run.done, "Finished");
    std::string page = page_of(run);
    std::vector<CoverRow> rows = cover_rows(page);
    std::map<std::string, std::string> kinds;
    for (const CoverRow& row : rows) kinds[row.name] = row.kind;
    // "Archive/Old Clean" gets a row of its own next to its top folder "Archive". Every other row
    // is a top folder.
    std::map<std::string, std::string> expected = {{"Files directly in the source folder", "whole"},
                                                   {"Backup", "whole"},
                                                   {"Broken", "missing"},
                                                   {"Links", "missing"},
                                                   {"Mixed", "whole"},
                                                   {"Phone", "whole"},
                                                   {"Shut", "missing"},
                                                   {"$RECYCLE.BIN", "left"},
                                                   {"Archive", "whole"},
                                                   {"Archive/Old Clean", "whole"}};
    EXPECT_EQ(kinds, expected);
    testing::expect_coverage_matches_reports(rows, source, run.report_folder);

    const std::string is = m.is;
    EXPECT_NE(
        row_named(rows, "Phone")->text.find("Everything in it " + is + " in the Clean folder."),
        std::string::npos);
    EXPECT_NE(row_named(rows, "Mixed")
                  ->text.find("Every photo and video in it " + is +
                              " in the Clean folder; 1 other file or "
                              "folder was left out on purpose"),
              std::string::npos)
        << row_named(rows, "Mixed")->text;
    // text_of removes the cell boundaries, so "folder:" and "1:" are joined with no space between
    // them.
    EXPECT_NE(row_named(rows, "Broken")->text.find("1 is not in the Clean folder:1: Cannot open"),
              std::string::npos)
        << row_named(rows, "Broken")->text;
    EXPECT_NE(row_named(rows, "Links")
                  ->text.find("1: Linked file (symlink) - not copied "
                              "(skipped.csv)"),
              std::string::npos)
        << row_named(rows, "Links")->text;
    EXPECT_NE(row_named(rows, "$RECYCLE.BIN")->text.find("Left out: Windows Recycle Bin"),
              std::string::npos);
    // Its own Reports folder is left out on purpose; its photo is kept.
    EXPECT_NE(row_named(rows, "Archive/Old Clean")
                  ->text.find("1 other file or folder was left "
                              "out on purpose"),
              std::string::npos)
        << row_named(rows, "Archive/Old Clean")->text;
    // There are nine top rows: the loose files plus eight folders. "$RECYCLE.BIN" is left out,
    // which leaves 8. The whole ones are loose files, Backup, Mixed, Phone and Archive, which
    // makes 5.
    EXPECT_NE(text_of(section(page, "coverage"))
                  .find("5 of 8 top folders (the files directly in "
                        "the source counted as one): every photo "
                        "and video " +
                        is + " in the Clean folder."),
              std::string::npos);
    // Where the rows that say so are: links to the reports beside the page.
    EXPECT_NE(section(page, "coverage").find("<a href=\"errors.csv\">errors.csv</a>"),
              std::string::npos);
  }
}

// Photos dated by their names, `count` of each month given, with contents of their own.
void photos_of_months(const fs::path& folder,
                      const std::vector<std::pair<std::string, int>>& months,
                      const std::string& tag) {
  // The name is "IMG_" + month + "15_10000" + i. For example, ("201903", i=1) gives
  // IMG_20190315_100001.jpg. This holds the form only while counts stay at 10 or below. The
  // contents carry the tag, month and index, so no two photos are duplicates.
  for (const auto& [month, count] : months)
    for (int i = 0; i < count; ++i)
      write_file(folder / ("IMG_" + month + "15_10000" + std::to_string(i) + ".jpg"),
                 tag + month + std::to_string(i));
}

// The cells of one year's row of the month table, as text.
std::vector<std::string> year_cells(const std::string& page, int year) {
  // The row is found by its header cell holding the year. A year with no row gives an empty
  // vector.
  std::string timeline = section(page, "timeline");
  std::size_t at = timeline.find("<tr><th scope=\"row\">" + std::to_string(year) + "</th>");
  if (at == std::string::npos) return {};
  // Only the text up to the row's first "</tr>" is searched for cells, so cells of the next year
  // cannot leak in.
  std::string row = timeline.substr(at, timeline.find("</tr>", at) - at);
  std::vector<std::string> cells;
  // The inner HTML of each cell is kept as it stands. An empty month therefore shows as "".
  std::regex cell("<td[^>]*>(.*?)</td>");
  for (auto it = std::sregex_iterator(row.begin(), row.end(), cell); it != std::sregex_iterator();
       ++it)
    cells.push_back((*it)[1]);
  return cells;
}

// In the first run, the gap rule is that an empty month between two busy months is a gap. April
// and May lie between March (2) and June (2). July lies next to August, which holds a single
// photo, so July stays blank.
TEST(ReportPage, CountsTheMonthsOfThisRunAndOfTheCleanFolderAndMarksTheGapsBetweenBusyMonths) {
  TempFolder temp;
  const fs::path clean = temp / "Clean";
  // Busy January to March and June; nothing in April and May; one lone photo in August.
  photos_of_months(temp / "Phone",
                   {{"201901", 2}, {"201902", 2}, {"201903", 2}, {"201906", 2}, {"201908", 1}},
                   "phone ");
  // This file has no date, so it goes to the Undated count and never into the month table.
  write_file(temp / "Phone/drawing.jpg", "no date anywhere");
  // The sidecar names a March photo but is not counted, so March stays at 2.
  write_file(temp / "Phone/IMG_20190315_100000.xmp", "<x:xmpmeta/>");  // a sidecar, not a photo
  RunOutcome first = run_copy(temp / "Phone", clean, RunMode::copy);
  ASSERT_EQ(first.done, "Finished");
  // There are twelve cells, January to December. The first run made every counted photo, so each
  // filled cell says all of them are new.
  EXPECT_EQ(year_cells(page_of(first), 2019),
            (std::vector<std::string>{"2 (2 new)", "2 (2 new)", "2 (2 new)", "gap", "gap",
                                      "2 (2 new)", "", "1 (1 new)", "", "", "", ""}));

  // A later source: one new photo in January and a copy of one from February.
  write_file(temp / "Stick/IMG_20190120_120000.jpg", "stick new");
  // Its contents match the February photo already kept, so it is a duplicate and adds nothing new.
  fs::copy_file(temp / "Phone/IMG_20190215_100000.jpg", temp / "Stick/copy.jpg");
  // This is a dry run of a second source. The table still counts the Clean folder's earlier photos
  // alongside this run's new ones.
  RunOutcome second = run_copy(temp / "Stick", clean, RunMode::dry_run);
  ASSERT_EQ(second.done, "Finished");
  std::string page = page_of(second);
  // January is 2 kept plus 1 new, giving "3 (1 new)". Months with nothing new from this run show
  // only their count.
  EXPECT_EQ(year_cells(page, 2019), (std::vector<std::string>{"3 (1 new)", "2", "2", "gap", "gap",
                                                              "2", "", "1", "", "", "", ""}));
  EXPECT_TRUE(year_cells(page, 2018).empty());  // only the years this run saw
  std::string timeline = text_of(section(page, "timeline"));
  EXPECT_NE(timeline.find("Apr 2019 to May 2019 (2 months)"), std::string::npos) << timeline;
  // There is no July entry at all, because only months between two busy months become gaps.
  EXPECT_EQ(timeline.find("Jul 2019"), std::string::npos) << "next to a quiet month: no gap";
  // The count of 1 is drawing.jpg from the first run, and none of them is new in this run.
  EXPECT_NE(timeline.find("Undated (in the Undated folders, counted apart): 1 photos and videos, "
                          "0 of them new in this run."),
            std::string::npos)
      << timeline;
  // The chart marks the same two months.
  std::string chart = section(page, "timeline");
  // The search restarts one character past each hit, so every gap mark is counted exactly once.
  std::size_t marks = 0;
  for (std::size_t at = chart.find("class=\"gap-mark\""); at != std::string::npos;
       at = chart.find("class=\"gap-mark\"", at + 1))
    ++marks;
  // The two marks are April and May.
  EXPECT_EQ(marks, 2u);
}

// The rows of the duplicates table: found in, kept from, files, size.
std::vector<std::vector<std::string>> pair_rows(const std::string& page) {
  // Each row is read as: folder the duplicate was found in, folder its kept copy came from, file
  // count, size.
  std::string duplicates = section(page, "duplicates");
  std::vector<std::vector<std::string>> rows;
  std::regex row(
      R"re(<tr><td>(.*?)</td><td>(.*?)</td><td class="n">(.*?)</td><td class="n">(.*?)</td>)re");
  for (auto it = std::sregex_iterator(duplicates.begin(), duplicates.end(), row);
       it != std::sregex_iterator(); ++it)
    rows.push_back({text_of((*it)[1]), text_of((*it)[2]), (*it)[3], (*it)[4]});
  return rows;
}

TEST(ReportPage, TracesTheDuplicatesToThePairsOfFoldersThatShareThem) {
  TempFolder temp;
  const fs::path source = temp / "Drive", clean = temp / "Clean";
  write_file(source / "Camera/a.jpg", "aaaa");
  write_file(source / "Camera/b.jpg", "bbbbbb");
  write_file(source / "Camera/c.jpg", "cc");
  write_file(source / "Camera/c again.jpg", "cc");
  // The folder name holds "<", ">" and "&", to show they are escaped in the page and undone by
  // text_of.
  write_file(source / "Copies <b>& co/a.jpg", "aaaa");
  write_file(source / "Copies <b>& co/b.jpg", "bbbbbb");
  write_file(source / "Old/a.jpg", "aaaa");
  RunOutcome first = run_copy(source, clean, RunMode::copy);
  ASSERT_EQ(first.done, "Finished");
  // Copies holds a and b (4+6 = 10 bytes). Old holds a (4 bytes). "c again" matches c in Camera
  // itself (2 bytes).
  EXPECT_EQ(pair_rows(page_of(first)),
            (std::vector<std::vector<std::string>>{{"Copies <b>& co", "Camera", "2", "10 bytes"},
                                                   {"Old", "Camera", "1", "4 bytes"},
                                                   {"Camera", "the same folder", "1", "2 bytes"}}));
  // The escaped form has to appear in the raw HTML, which shows the name was not written as
  // markup.
  EXPECT_NE(page_of(first).find("<td>Copies &lt;b&gt;&amp; co</td>"), std::string::npos);

  // Files kept by an earlier run from another source are traced to that source's folder.
  write_file(temp / "Stick/DCIM/b.jpg", "bbbbbb");
  // DCIM/b.jpg matches Camera/b.jpg, which was kept by the first run from another source. Its
  // kept-from cell is therefore the full shown path of that folder.
  RunOutcome second = run_copy(temp / "Stick", clean, RunMode::dry_run);
  ASSERT_EQ(second.done, "Finished");
  EXPECT_EQ(
      pair_rows(page_of(second)),
      (std::vector<std::vector<std::string>>{{"DCIM", shown(source / "Camera"), "1", "6 bytes"}}));
}

TEST(ReportPage, AStoppedRunClaimsNothingOfTheFolderItWasInOrOfThoseItNeverReached) {
  TempFolder temp;
  const fs::path source = temp / "src", clean = temp / "Clean";
  // The tally is driven by hand, and report_page renders it directly with no run behind it.
  RunTally tally(source, clean);
  Sorting photo;
  // Paths as the walk makes them, with the system's own separator.
  tally.kept(join_names(source, "A/1.jpg"), clean / "Photos/Undated/1.jpg", photo, 1);
  // The earlier Clean folder is placed before its file is kept, the same order used for placing
  // earlier Clean folders elsewhere in this test.
  tally.place(FolderCover::Kind::earlier_clean, join_names(source, "B/Old Clean"));
  tally.kept(join_names(source, "B/Old Clean/Photos/2.jpg"), clean / "Photos/Undated/2.jpg", photo,
             1);
  // Stopping while inside B leaves A whole, because A was passed. B and the folder inside it are
  // unfinished rather than claimed.
  tally.stopped();
  PageFacts facts{RunMode::copy, false, {"Result: Stopped by user"}, std::nullopt};
  std::string page = report_page(tally, facts);
  std::vector<CoverRow> rows = cover_rows(page);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "A");
  EXPECT_EQ(rows[0].kind, "whole");
  EXPECT_EQ(rows[1].name, "B");
  EXPECT_EQ(rows[1].kind, "unfinished");
  // shown_text turns the "/" in the name into the system's separator.
  EXPECT_EQ(rows[2].name, shown_text("B/Old Clean"));  // "B\Old Clean" on Windows
  EXPECT_EQ(rows[2].kind, "unfinished");
  EXPECT_NE(text_of(section(page, "coverage")).find("The run did not finish"), std::string::npos);
}

TEST(ReportPage, PairsPastTheLimitMakeWayForThoseThatShareMore) {
  // The tally is made from plain path strings, and nothing on disk is touched.
  RunTally tally("/src", "/Clean");
  std::uint64_t duplicates = 0;
  // Every duplicate is 10 bytes and is kept from the same "kept" folder, so pairs differ only by
  // the folder they were found in.
  auto duplicate = [&](const std::string& found_in, const std::string& kept_from) {
    tally.duplicate(fs::path("/src") / found_in / "x.jpg", "/src/" + kept_from + "/x.jpg",
                    "/Clean/Other/x.jpg", 10);
    ++duplicates;
  };
  // This fills the pair limit with one file each, so every pair after it arrives at a full table.
  for (std::size_t i = 0; i < RunTally::MAX_FOLDER_PAIRS; ++i)
    duplicate("lone " + std::to_string(i), "kept");
  // "lone 7" already has a pair, so this adds to it, bringing it to 2, instead of needing a new
  // pair.
  duplicate("lone 7", "kept");
  // This pair arrives after the limit is reached and ends up with 50 files, more than any pair
  // already held.
  for (int i = 0; i < 50; ++i) duplicate("late and busy", "kept");
  // SIZE_MAX asks for every pair that is held.
  std::vector<FolderPair> pairs = tally.top_pairs(SIZE_MAX);
  ASSERT_FALSE(pairs.empty());
  EXPECT_LE(pairs.size(), RunTally::MAX_FOLDER_PAIRS);
  EXPECT_EQ(pairs[0].found_in, "/src/late and busy");
  EXPECT_EQ(pairs[0].files, 50u);
  EXPECT_EQ(pairs[1].found_in, "/src/lone 7");
  EXPECT_EQ(pairs[1].files, 2u);
  std::uint64_t counted = tally.other_pairs().files;
  for (const FolderPair& pair : pairs) counted += pair.files;
  // A pair that makes way must move its files into other_pairs. Otherwise the sum falls short of
  // the number of duplicates made.
  EXPECT_EQ(counted, duplicates);  // every duplicate in some pair or among the others
  // Since every duplicate is 10 bytes, the files and bytes in other_pairs must stay in step.
  EXPECT_EQ(tally.other_pairs().bytes, tally.other_pairs().files * 10);
}

// Makes a folder where the page is to be written, once the run is walking: the run's report
// folder exists by then.
struct PageBlocker : DriveWatch {
  fs::path source, reports;
  std::once_flag once;
  // Returns 0 for every folder. It only uses the first listing of the source as its moment to act.
  int listing(const fs::path& folder) override {
    if (folder == source)
      std::call_once(once, [&] {
        // By the time the source is listed, the run's "_dry_run" report folder exists. A directory
        // placed under the page's name then stops the page file being written.
        for (const auto& entry : fs::directory_iterator(reports))
          if (entry.path().filename().string().ends_with("_dry_run"))
            fs::create_directory(entry.path() / REPORT_PAGE);
      });
    return 0;
  }
};

// A page that cannot be written turns a finished run into "RUN FAILED: " plus a message naming
// report.html. The summary's Result line carries the same text.
TEST(ReportPage, APageThatCannotBeWrittenFailsTheRunAndTheSummarySaysSo) {
  TempFolder temp;
  write_file(temp / "src/a.jpg", "a");
  PageBlocker blocker;
  blocker.source = temp / "src";
  blocker.reports = temp / "Clean/Reports";
  ScopedDriveWatch watching(blocker);
  RunOutcome run = run_copy(temp / "src", temp / "Clean", RunMode::dry_run);
  EXPECT_TRUE(run.done.starts_with("RUN FAILED: ")) << run.done;
  EXPECT_NE(run.done.find("report.html"), std::string::npos) << run.done;
  EXPECT_NE(run.summary().find("Result: " + run.done), std::string::npos) << run.summary();
}

}  // namespace
}  // namespace sortwell
