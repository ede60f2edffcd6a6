// report.html as a person opens it: the page of a run over the real-media corpus in headless
// Chromium (nothing asked for but the page, nothing wrong on the console, every link to a report
// leading to a file beside it, what it says of each folder borne out by the CSV reports, and
// pictures of it kept for a person to look at), a source of hostile names, and the page of a
// 100,000-file dry run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "support/browser.h"
#include "support/program.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Browser;
using testing::CoverRow;
using testing::ProgramRun;
using testing::shell_quote;
using testing::sortwell;
using testing::TempFolder;
using testing::write_file;

// The page the run's last lines name: "Report page: {path}" just before the result.
fs::path page_named(const ProgramRun& run) {
  const std::string mark = "\nReport page: ";
  std::size_t at = run.out.rfind(mark);
  if (at == std::string::npos) return {};
  std::size_t end = run.out.find('\n', at + 1);
  EXPECT_EQ(run.out.substr(end + 1).find('\n'), run.out.size() - end - 2)
      << "the result is the one line after it";
  return run.out.substr(at + mark.size(), end - at - mark.size());
}

std::string file_url(const fs::path& path) {
  return "file://" + url_path_escape(path.string());
}

// Opens the page and checks what every page must hold to: it asks for nothing but itself, says
// nothing on the console, runs no script, and each of its links is relative and leads to a
// report beside it (or, after a real copy, to a folder of the Clean folder).
void expect_a_quiet_self_contained_page(Browser& browser, const fs::path& page) {
  const std::string url = file_url(page);
  browser.open(url);
  EXPECT_EQ(browser.requests(), std::vector<std::string>{url});
  EXPECT_TRUE(browser.console().empty()) << json(browser.console()).dump(2);
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('script,img,iframe,object,embed,link,"
                             "base,form,input').length"),
            0);
  json links = browser.evaluate("[...document.links].map(a => [a.getAttribute('href'), a.href])");
  int reports = 0;
  for (const json& link : links) {
    const std::string href = link[0], resolved = link[1];
    SCOPED_TRACE(href);
    EXPECT_EQ(href.find(':'), std::string::npos) << "a link that leaves the page's folders";
    ASSERT_TRUE(resolved.starts_with("file://"));
    fs::path target = testing::path_of_file_url(resolved);
    if (href.ends_with(".csv") || href.ends_with(".txt")) {
      ++reports;
      EXPECT_EQ(target.parent_path(), page.parent_path());
      EXPECT_TRUE(fs::is_regular_file(target));
    } else {
      EXPECT_TRUE(fs::is_directory(target)) << target;
    }
  }
  EXPECT_GE(reports, 7);  // at least the footer's list of every report
}

std::vector<CoverRow> cover_rows(Browser& browser) {
  json rows = browser.evaluate(
      "[...document.querySelectorAll('#coverage tr[class]')].map(r => [r.className, "
      "r.querySelector('th').childNodes[0].textContent.trim(), "
      "r.querySelector('.verdict').innerText])");
  std::vector<CoverRow> found;
  for (const json& row : rows) found.push_back({row[0], row[1], row[2]});
  return found;
}

TEST(ReportPageInBrowser, TheCorpusRunsPageAsksForNothingSaysNothingWrongAndAgreesWithItsReports) {
  if (std::string missing = testing::browser_missing(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder temp;
  const fs::path source = fs::canonical(fs::path(SORTWELL_CORPUS) / "files");
  ProgramRun run =
      sortwell("copy --dry-run " + shell_quote(source) + " " + shell_quote(temp / "Clean"));
  ASSERT_EQ(run.status, 0) << run.out;
  fs::path page = page_named(run);
  ASSERT_TRUE(fs::is_regular_file(page)) << run.out;

  Browser browser(temp / "profile");
  expect_a_quiet_self_contained_page(browser, page);
  std::vector<CoverRow> rows = cover_rows(browser);
  // Every top folder of the corpus, with at least one folder of each verdict to hold against
  // the reports: the corpus keeps empty files, which are skipped photos and videos.
  EXPECT_EQ(rows.size(), 14u);
  int whole = 0, missing = 0;
  for (const CoverRow& row : rows) {
    whole += row.kind == "whole";
    missing += row.kind == "missing";
  }
  EXPECT_GT(whole, 0);
  EXPECT_GT(missing, 0);
  testing::expect_coverage_matches_reports(rows, source, page.parent_path());
  std::string text = browser.evaluate("document.body.innerText");
  EXPECT_NE(text.find("Result: Finished"), std::string::npos);
  EXPECT_NE(text.find("Empty (zero-byte) file - nothing to keep"), std::string::npos);

  // Pictures of the page, light and dark on screen and as printed, for a person to look at.
  fs::create_directories(SORTWELL_TEST_OUTPUT);
  struct Shot {
    const char* name;
    Browser::Scheme scheme;
    Browser::Media media;
  } shots[] = {{"report_page_light.png", Browser::Scheme::light, Browser::Media::screen},
               {"report_page_dark.png", Browser::Scheme::dark, Browser::Media::screen},
               {"report_page_print.png", Browser::Scheme::light, Browser::Media::print}};
  for (const Shot& shot : shots) {
    fs::path png = fs::path(SORTWELL_TEST_OUTPUT) / shot.name;
    fs::remove(png);
    browser.screenshot(png, 1200, shot.scheme, shot.media);
    EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 50'000u) << png;
  }
  EXPECT_TRUE(browser.console().empty()) << json(browser.console()).dump(2);
}

TEST(ReportPageInBrowser, HostileNamesShowAsTheTextTheyAre) {
  if (std::string missing = testing::browser_missing(); !missing.empty()) GTEST_SKIP() << missing;
  TempFolder temp;
  const fs::path source = temp / "Old drive", clean = temp / "Clean";
  const std::string folder = "<script>alert('folder')<\\script> & \"co\"";
  const std::string tags = "<table><tr><td><h1>Gotcha";
  const std::string image = "<img src=x onerror=alert(1)>.jpg";
  write_file(source / folder / image, "not really a picture 1");
  write_file(source / folder / "caf\xE9.jpg", "not really a picture 2");
  write_file(source / tags / "IMG_20200101_000000.jpg", "not really a picture 1");
  write_file(source / tags / "=HYPERLINK(\"x\").jpg", "not really a picture 3");
  fs::create_directories(source / "-- links");
  fs::create_symlink(source / folder / image, source / "-- links" / "<a href=x>link.jpg");
  ProgramRun run = sortwell("copy " + shell_quote(source) + " " + shell_quote(clean));
  ASSERT_EQ(run.status, 0) << run.out;
  fs::path page = page_named(run);
  ASSERT_TRUE(fs::is_regular_file(page)) << run.out;

  Browser browser(temp / "profile");
  expect_a_quiet_self_contained_page(browser, page);
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('h1').length"), 1);
  EXPECT_EQ(browser.evaluate("document.querySelectorAll('section').length"), 7);
  std::string text = browser.evaluate("document.body.innerText");
  for (const std::string& name :
       {folder, tags, image, std::string("caf\\xE9.jpg"), std::string("=HYPERLINK(\"x\").jpg"),
        std::string("<a href=x>link.jpg")}) {
    SCOPED_TRACE(name);
    EXPECT_NE(text.find(name), std::string::npos);
  }
  std::vector<CoverRow> rows = cover_rows(browser);
  testing::expect_coverage_matches_reports(rows, source, page.parent_path());
  bool links_row = false;
  for (const CoverRow& row : rows)
    if (row.name == "-- links") links_row = row.kind == "missing";
  EXPECT_TRUE(links_row);
}

TEST(ReportPage, StaysSmallForAHundredThousandFiles) {
  // In memory where there is one: making and removing 100,000 files on a busy disk takes minutes.
  std::error_code error;
  const bool in_memory = fs::is_directory("/dev/shm", error) &&
                         fs::space("/dev/shm", error).available > 2'000'000'000u;
  TempFolder temp = in_memory ? TempFolder("/dev/shm") : TempFolder();
  const fs::path source = temp / "Big drive";
  // 1,000 top folders of 100 small files each, dated by their names over 25 years, every tenth
  // an exact copy of a file of another folder.
  constexpr int FOLDERS = 1000, FILES = 100;
  for (int f = 0; f < FOLDERS; ++f) {
    for (int i = 0; i < FILES; ++i) {
      const int n = f * FILES + i;
      char name[64];
      std::snprintf(name, sizeof name, "IMG_%04d%02d%02d_%02d%02d%02d.jpg", 2000 + n % 25,
                    1 + n % 12, 1 + n % 28, n % 24, n / 24 % 60, n / 1440 % 60);
      const int copy_of = (i % 10 == 9 && f > 0) ? n - FILES - 1 : n;
      write_file(source / ("Folder " + std::to_string(f)) / "DCIM" / name,
                 "small file " + std::to_string(copy_of));
    }
  }
  ProgramRun run =
      sortwell("copy --dry-run " + shell_quote(source) + " " + shell_quote(temp / "Clean"));
  ASSERT_EQ(run.status, 0) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);
  EXPECT_NE(run.out.find("Files checked: 100,000\n"), std::string::npos);
  fs::path page = page_named(run);
  ASSERT_TRUE(fs::is_regular_file(page));
  const std::uintmax_t size = fs::file_size(page);
  std::printf("report.html of a 100,000-file dry run: %ju bytes\n", size);
  EXPECT_LT(size, 1'000'000u);
  std::string html = testing::read_file(page);
  EXPECT_NE(html.find("700 more folders are not listed"), std::string::npos);
}

}  // namespace
}  // namespace sortwell
