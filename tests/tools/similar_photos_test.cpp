// The similar-photo finder run whole over Clean folders filled by real copy runs, with pictures
// made by ffmpeg, libvips and ImageMagick.
#include "tools/similar_photos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <thread>

#include "base/text.h"
#include "store/kept_index.h"
#include "support/run_harness.h"
#include "support/temp_folder.h"
#include "tools/pictures.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RunOutcome;
using testing::TempFolder;


// Runs the whole check on this thread, with stop never set, and collects every event it queued.
RunOutcome similar(const fs::path& clean) {
  EventQueue events;
  StopFlag stop{false};
  run_similar_photos(clean, events, stop);
  return testing::gather_outcome(events);
}

// The lines the run logs from "Result: " on, past the time taken.
std::vector<std::string> closing_lines(const RunOutcome& run) {
  // Empty when no line starts with Result: or only one line follows, so a mismatch shows as a
  // failed comparison instead of reading past the end.
  auto result = std::find_if(run.messages.begin(), run.messages.end(),
                             [](const std::string& line) { return line.starts_with("Result: "); });
  if (result == run.messages.end() || run.messages.end() - result < 2) return {};
  return {result + 2, run.messages.end()};
}

// The lines the check must end with: a blank, the five counts, the pointer to the page, a blank
// and NOTHING_CHANGED. The first two counts are strings because they carry a bracketed detail.
std::vector<std::string> summary(const std::string& looked, const std::string& groups, int plain,
                                 int unopened, int heic) {
  return {"",
          "Photos looked at: " + looked,
          "Groups of photos that look alike: " + groups,
          "Too plain to compare (e.g. black or blank): " + std::to_string(plain),
          "Could not be opened (see could_not_open.csv): " + std::to_string(unopened),
          "HEIC photos left out (libheif not installed): " + std::to_string(heic),
          "Open similar_photos.html to see the groups side by side.",
          "",
          NOTHING_CHANGED};
}

// Each % and the two hex digits after it become one byte, e.g. %C3%A9 gives the two bytes of é; a
// % with fewer than two characters after it is kept as it is.
std::string percent_decoded(const std::string& link) {
  std::string out;
  for (std::size_t i = 0; i < link.size(); ++i) {
    if (link[i] == '%' && i + 2 < link.size()) {
      out += static_cast<char>(std::stoi(link.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += link[i];
    }
  }
  return out;
}

// &amp; goes last, so &amp;lt; comes back as &lt;, undoing the escaping exactly once.
std::string html_unescaped(std::string text) {
  for (auto [from, to] :
       {std::pair{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#x27;", "'"}, {"&amp;", "&"}})
    replace_all(text, from, to);
  return text;
}

// Every link of the page, as the browser would follow it from the page's folder.
std::vector<fs::path> link_targets(const fs::path& page) {
  std::string html = read_file(page);
  std::vector<fs::path> targets;
  // Only single-quoted href attributes, the form the page writes; img src values are not counted.
  std::regex href("href='([^']*)'");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), href); it != std::sregex_iterator();
       ++it)
    targets.push_back(page.parent_path() / percent_decoded(html_unescaped((*it)[1])));
  return targets;
}

std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  // The search resumes one character on, so overlapping pieces are each counted.
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

TEST(SimilarPhotos, GroupsCopiesReportsThemAndRemembersEveryHash) {
  TempFolder temp;
  fs::path source = temp / "Old drive", clean = temp / "Clean";
  fs::create_directories(source / "DCIM");
  fs::copy_file(testing::photo_a(), source / "DCIM/DSCN1325.JPG");
  testing::save_resized(testing::photo_a(), source / "DCIM/DSCN1325 half.jpg", 0.5);
  testing::save_recompressed(testing::photo_a(), source / "DCIM/DSCN1325 q60.jpg", 60);
  testing::save_sideways(testing::photo_a(), source / "DCIM/DSCN1325 sideways.jpg");
  fs::copy_file(testing::photo_b(), source / "DCIM/HPIM3422.JPG");
  testing::save_resized(testing::photo_b(), source / "DCIM/HPIM3422 <&'\"#%> \xC3\xA9.jpg", 0.75);
  testing::save_plain(source / "DCIM/black.png", 320, 240, 0);
  std::string camera = read_file(testing::photo_b());
  testing::write_file(source / "DCIM/cut.jpg", camera.substr(0, camera.size() / 2));
  fs::copy_file(testing::heic_photo(), source / "DCIM/IMG_3578.HEIC");
  // Never considered: a screenshot of the same picture, and a raw file under Photos.
  testing::opened(testing::photo_a()).pngsave((source / "Screenshot 2021-03-04 at 10.11.12.png").c_str());
  // A TIFF stored under a .dng name.
  testing::convert_picture(testing::photo_b(), "TIFF:" + (source / "DCIM/IMG_0001.dng").string());
  ASSERT_EQ(testing::run_copy(source, clean).done, "Finished");
  // Confirms the copy run filed the screenshot apart; the count of 9 below leaves it out.
  ASSERT_TRUE(fs::exists(clean / "Not from my camera/Screenshots"));

  RunOutcome first = similar(clean);
  EXPECT_EQ(first.done, "Finished");
  EXPECT_TRUE(first.said("HEIC photos: included."));
  // The four DSCN1325 files, the two HPIM3422, black.png, cut.jpg and the HEIC.
  EXPECT_TRUE(first.said("Looking at 9 photos."));
  EXPECT_TRUE(first.said("Grouping photos that look alike..."));
  EXPECT_TRUE(first.said("Making the picture page..."));
  // Of the 9, cut.jpg cannot be opened, leaving 8 hashed. black.png is too plain, and the 4 + 2
  // copies make 2 groups of 6 photos. With the HEIF loader present, no HEIC is left out.
  EXPECT_EQ(closing_lines(first),
            summary("8 (0 remembered from an earlier check)", "2 (6 photos)", 1, 1, 0));
  EXPECT_TRUE(first.report_folder.filename().string().ends_with("_similar_photos"));

  testing::Rows unopened = first.rows("could_not_open.csv");
  ASSERT_EQ(unopened.size(), 1u);
  EXPECT_TRUE(unopened[0][0].ends_with("/cut.jpg")) << unopened[0][0];
  // The decoder's own message for the half-length file is kept as the reason.
  EXPECT_NE(unopened[0][1].find("Premature end"), std::string::npos) << unopened[0][1];

  // Groups in the order of their smallest paths; each row the photo's stored size.
  testing::Rows rows = first.rows("similar_photos.csv");
  // Columns are group, file, width, height and size_bytes; file is a full path, so file_size can
  // check the size column.
  ASSERT_EQ(rows.size(), 6u);
  std::map<std::string, std::set<std::string>> groups;
  std::map<std::string, std::string> smallest;
  for (const auto& row : rows) {
    std::string name = fs::path(row[1]).filename().string();
    groups[row[0]].insert(name);
    // Tracks each group's smallest path, which the check below uses to confirm the groups' order.
    if (!smallest.count(row[0]) || row[1] < smallest[row[0]]) smallest[row[0]] = row[1];
    std::string size = std::to_string(fs::file_size(row[1]));
    EXPECT_EQ(row[4], size) << name;
    std::string stored = row[2] + " x " + row[3];
    if (name == "DSCN1325 sideways.jpg") {
      EXPECT_EQ(stored, "1536 x 2048");
    } else if (name == "DSCN1325 half.jpg") {
      EXPECT_EQ(stored, "1024 x 768");
    }
  }
  std::set<std::string> a = {"DSCN1325.JPG", "DSCN1325 half.jpg", "DSCN1325 q60.jpg",
                             "DSCN1325 sideways.jpg"};
  // Kept under a name every drive takes: "<", ">" and quotes became "_".
  std::set<std::string> b = {"HPIM3422.JPG", "HPIM3422 _&'_#%_ \xC3\xA9.jpg"};
  // Either numbering passes here, and the smallest-path check pins which set is first. Only the
  // double quote and the angle brackets became _; &, the apostrophe, # and % were kept.
  EXPECT_TRUE((groups["1"] == a && groups["2"] == b) || (groups["1"] == b && groups["2"] == a));
  EXPECT_LT(smallest["1"], smallest["2"]);

  // The page: every thumbnail made, every link leading to its photo, the odd name escaped.
  fs::path page = first.report_folder / "similar_photos.html";
  std::string html = read_file(page);
  EXPECT_TRUE(html.starts_with("<!doctype html><html><head><meta charset='utf-8'>"));
  EXPECT_NE(html.find("<p>2 groups of photos that look almost the same - "), std::string::npos);
  EXPECT_EQ(count_of(html, "<section>"), 2u);
  EXPECT_EQ(count_of(html, "<span class='badge'>biggest</span>"), 2u);
  EXPECT_EQ(count_of(html, "no preview"), 0u);
  // The kept name appears with & as &amp; and ' as &#x27;, and 1600 x 1200 resized by 0.75 gives
  // 1200 x 900.
  EXPECT_NE(html.find("HPIM3422 _&amp;&#x27;_#%_ \xC3\xA9.jpg<br>1200 x 900 - "),
            std::string::npos);
  std::vector<fs::path> targets = link_targets(page);
  EXPECT_EQ(targets.size(), 6u);
  // Each link, unescaped and decoded, must lead from the report folder to an existing file.
  for (const auto& target : targets) EXPECT_TRUE(fs::is_regular_file(target)) << target;
  // One thumbnail per grouped photo.
  EXPECT_EQ(std::distance(fs::directory_iterator(first.report_folder / "thumbnails"),
                          fs::directory_iterator()),
            6);
  {
    // Opened in its own block, so the handle is destroyed before the second run opens the index.
    auto index = open_real_index(clean / "Reports" / INDEX_NAME);
    // Every photo that decoded has its look kept, black.png and the HEIC included; cut.jpg has
    // none.
    EXPECT_EQ(index->scalar("SELECT count(*) FROM look"), 8);
  }

  // A second run decodes no hash: even a photo whose file is gone still takes part, by its
  // remembered hash, with "no preview" in place of its thumbnail.
  fs::path half;
  for (const auto& row : rows)
    if (row[1].ends_with("DSCN1325 half.jpg")) half = row[1];
  fs::remove(half);
  RunOutcome second = similar(clean);
  EXPECT_EQ(second.done, "Finished");
  EXPECT_EQ(closing_lines(second),
            summary("8 (8 remembered from an earlier check)", "2 (6 photos)", 1, 1, 0));
  // The rows match exactly, the removed file's size_bytes included, so its size too comes from
  // what was remembered.
  EXPECT_EQ(second.rows("similar_photos.csv"), rows);
  // Exactly one: the removed photo's.
  EXPECT_EQ(count_of(read_file(second.report_folder / "similar_photos.html"), "no preview"), 1u);
}

TEST(SimilarPhotos, StopWhileHashingKeepsTheHashesAndWritesNoPage) {
  TempFolder temp;
  fs::path source = temp / "Old drive", clean = temp / "Clean";
  for (int i = 0; i < 12; ++i)
    testing::save_resized(testing::photo_a(), source / ("copy " + std::to_string(i) + ".jpg"), 0.3 + 0.05 * i);
  ASSERT_EQ(testing::run_copy(source, clean).done, "Finished");

  EventQueue events;
  StopFlag stop{false};
  std::thread job([&] { run_similar_photos(clean, events, stop); });
  // The window's stop, as soon as the first photo is in hand.
  for (;;) {
    // Events taken here are left out of the gathered outcome; only its closing lines and result
    // are checked.
    JobEvent event = events.take();
    if (event.kind == JobEvent::Kind::progress) {
      // Set from this thread while the job runs; the checks below require that the photo in hand
      // is still finished and saved.
      stop = true;
      break;
    }
  }
  // Joined before gathering, so every event the job queued is there.
  job.join();
  RunOutcome run = testing::gather_outcome(events);
  EXPECT_EQ(run.done, "Stopped by user");
  EXPECT_FALSE(run.said("Grouping photos that look alike..."));
  std::vector<std::string> lines = closing_lines(run);
  // Still the full nine-line summary, with 0 groups because grouping never ran.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[6], "Open similar_photos.html to see the groups side by side.");
  EXPECT_EQ(lines[2], "Groups of photos that look alike: 0 (0 photos)");

  fs::path folder;
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().string().ends_with("_similar_photos")) folder = entry.path();
  EXPECT_TRUE(fs::exists(folder / "could_not_open.csv"));
  EXPECT_TRUE(fs::exists(folder / "summary.txt"));
  // A stop before grouping leaves only the unopened list and the summary: no CSV, page or
  // thumbnails.
  EXPECT_FALSE(fs::exists(folder / "similar_photos.csv"));
  EXPECT_FALSE(fs::exists(folder / "similar_photos.html"));
  EXPECT_FALSE(fs::exists(folder / "thumbnails"));
  auto index = open_real_index(clean / "Reports" / INDEX_NAME);
  std::int64_t remembered = index->scalar("SELECT count(*) FROM look");
  EXPECT_GE(remembered, 1) << "the photo in hand was not finished";
  // Fewer than 12, so the stop took effect before the last photo.
  EXPECT_LT(remembered, 12);
  // The count reported equals the looks stored.
  EXPECT_EQ(lines[1], "Photos looked at: " + std::to_string(remembered) +
                          " (0 remembered from an earlier check)");
}

ImagingParts no_library() {
  return {};
}
// Under this probe the run finds the library but leaves HEIC out, as the lines below show.
ImagingParts no_heif() {
  return {true, false};
}

TEST(SimilarPhotos, WithoutTheImageLibraryOrItsHeifLoader) {
  TempFolder temp;
  fs::path source = temp / "Old drive", clean = temp / "Clean";
  fs::create_directories(source);
  fs::copy_file(testing::photo_a(), source / "a.jpg");
  fs::copy_file(testing::photo_b(), source / "b.jpg");
  fs::copy_file(testing::heic_photo(), source / "c.heic");
  ASSERT_EQ(testing::run_copy(source, clean).done, "Finished");
  auto reports = [&] {
    // Counts entries in Reports, to show that a missing library adds no report folder.
    return std::distance(fs::directory_iterator(clean / "Reports"), fs::directory_iterator());
  };
  auto before = reports();

  ImagingProbe real = set_imaging_probe(no_library);
  RunOutcome missing = similar(clean);
  // Put back before any expectation, so a failing check cannot leave no_library installed for
  // later tests.
  set_imaging_probe(real);
  const std::string text =
      "The similar-photo check needs the libvips add-on. In a terminal run:  sudo apt-get install "
      "libvips42 libheif1";
  EXPECT_EQ(missing.done, "Stopped early: " + text);
  EXPECT_TRUE(missing.said("Result: Stopped early: " + text));
  EXPECT_TRUE(missing.report_folder.empty());
  EXPECT_EQ(reports(), before);
  EXPECT_EQ(closing_lines(missing),
            summary("0 (0 remembered from an earlier check)", "0 (0 photos)", 0, 0, 0));

  set_imaging_probe(no_heif);
  RunOutcome without_heif = similar(clean);
  set_imaging_probe(real);
  EXPECT_EQ(without_heif.done, "Finished");
  EXPECT_TRUE(without_heif.said("HEIC photos: NOT included (install libheif to include them)."));
  // Only a.jpg and b.jpg are looked at, and c.heic is counted as left out; the two are unlike, so
  // no group forms.
  EXPECT_TRUE(without_heif.said("Looking at 2 photos."));
  EXPECT_EQ(closing_lines(without_heif),
            summary("2 (0 remembered from an earlier check)", "0 (0 photos)", 0, 0, 1));
  // No groups: the CSV holds its header only, the page its heading and no section.
  EXPECT_EQ(read_file(without_heif.report_folder / "similar_photos.csv"),
            "\xEF\xBB\xBFgroup,file,width,height,size_bytes\r\n");
  std::string html = read_file(without_heif.report_folder / "similar_photos.html");
  EXPECT_NE(html.find("<h1>Photos that look alike</h1>\n<p>0 groups of photos that look almost"),
            std::string::npos);
  EXPECT_EQ(html.find("<section>"), std::string::npos);
  EXPECT_TRUE(html.ends_with("</p>\n</body></html>"));
}

TEST(WriteSimilarPage, BiggestFirstNoPreviewForWhatCannotBeOpenedAndStopsBetweenGroups) {
  TempFolder temp;
  fs::path clean = temp / "Clean";
  fs::create_directories(clean / "Reports");
  open_real_index(clean / "Reports" / INDEX_NAME);
  fs::create_directories(clean / "Photos");
  fs::copy_file(testing::photo_b(), clean / "Photos/b.jpg");
  // Only b.jpg exists on disk; the other three are there to get the no preview box.
  std::vector<SimilarPhoto> info = {
      {clean / "Photos/small.jpg", "Photos/small.jpg", 1000, 320, 240},
      {clean / "Photos/b.jpg", "Photos/b.jpg", fs::file_size(testing::photo_b()), 1600, 1200},
      {clean / "Photos/tall.jpg", "Photos/tall.jpg", 3000, 240, 320},
      {clean / "Photos/c.jpg", "Photos/c.jpg", 2048, 10, 10},
  };
  // Index 0 sits in both groups, and each group lists positions into info.
  std::vector<Group> groups = {{0, 1, 2}, {3, 0}};
  PictureHelper helper(own_program_path());

  // Run once normally and once with stop already set, before the first group.
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped);
    EventQueue events;
    CheckRun job(clean, events, "Similar photos");
    // start makes the report folder whose path report_folder() then returns.
    job.start(ReportKind::similar_photos);
    StopFlag stop{stopped};
    // Within a group, photos go by width × height: b.jpg's 1,920,000 leads, and small.jpg and
    // tall.jpg, 76,800 each, keep their given order.
    write_similar_page(job, groups, info, helper, stop);
    std::string html = read_file(*job.report_folder() / "similar_photos.html");
    EXPECT_NE(html.find("<p>2 groups of photos"), std::string::npos);
    EXPECT_TRUE(html.ends_with("\n</body></html>"));
    // A stop set from the start still gives the heading and the closing tags, but no group.
    if (stopped) {
      EXPECT_EQ(html.find("<section>"), std::string::npos);
      continue;
    }
    EXPECT_EQ(count_of(html, "<section>"), 2u);
    EXPECT_NE(html.find("<section><h2>Group 1 - 3 pictures</h2><div class='row'>\n"
                        "<figure><a href='../../Photos/b.jpg'><img src='thumbnails/1_0.jpg' "
                        "loading='lazy' alt=''></a><figcaption><span class='badge'>biggest</span>"
                        "Photos/b.jpg<br>1600 x 1200 - "),
              std::string::npos);
    // Equal areas keep their order; a photo that is not there gets the box instead.
    std::size_t small =
        html.find("<div class='nothumb'>no preview</div></a><figcaption>Photos/small.jpg");
    std::size_t tall =
        html.find("<div class='nothumb'>no preview</div></a><figcaption>Photos/tall.jpg");
    EXPECT_NE(small, std::string::npos);
    EXPECT_LT(small, tall);
    EXPECT_NE(html.find("<section><h2>Group 2 - 2 pictures</h2>"), std::string::npos);
    // Thumbnails are named group_position after sorting: 1_0 is b.jpg, and 1_1, for the absent
    // small.jpg, is never made.
    EXPECT_TRUE(fs::exists(*job.report_folder() / "thumbnails/1_0.jpg"));
    EXPECT_FALSE(fs::exists(*job.report_folder() / "thumbnails/1_1.jpg"));
    job.finish({RunResult::finished, "", false}, {});
  }
}

}  // namespace
}  // namespace sortwell
