// A Takeout export of several parts, made by the test with the `zip` and `tar` commands from a
// folder laid out as an export is: every photo finds its JSON in whichever part it lies, by the
// rules of a loose Takeout folder, and takes its date from it.
#include "source/takeout_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "media/date.h"
#include "media/sorting.h"
#include "platform/file.h"
#include "support/made_archive.h"
#include "support/temp_folder.h"
#include "support/time_zone.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::write_file;

const std::string FOLDER = "Takeout/Google Photos/Photos from 2019";
const std::string ALBUM = "Takeout/Google Photos/Trip";
// 49 characters: its JSON's name is cut to the export's 51.
const std::string LONG_NAME = "Screenshot_20190714-102233_Some Long App Name.jpg";

std::string json_of(const std::string& title, long long timestamp) {
  return R"({"title": ")" + title + R"(", "photoTakenTime": {"timestamp": ")" +
         std::to_string(timestamp) + R"("}})";
}

// What each part holds, by path below the export's folder, in the order the archive holds them.
// IMG_2's JSON and the long-named screenshot's lie in other parts than their photos; IMG_4's
// edited copy lies in another part than the JSON it shares with its original.
struct Layout {
  std::vector<std::vector<std::pair<std::string, std::string>>> parts;
};

Layout takeout_layout() {
  const std::string in = FOLDER + "/";
  return {{
      {
          {in + "IMG_1.JPG", "photo 1"},
          {in + "IMG_1.JPG.json", json_of("IMG_1.JPG", 1563099753)},  // 2019-07-14 10:22:33
          {in + "IMG_2.JPG", "photo 2"},
          {in + "IMG_4.JPG", "photo 4"},
          {in + "IMG_4.JPG.json", json_of("IMG_4.JPG", 1500000000)},  // 2017-07-14 02:40:00
          {in + LONG_NAME.substr(0, 46) + ".json", json_of(LONG_NAME, 1400000000)},
      },
      {
          {in + LONG_NAME, "screenshot"},  // 2014-05-13 16:53:20, from part 1
          {in + "IMG_3(1).JPG", "photo 3"},
          {in + "IMG_3.JPG(1).json", json_of("IMG_3.JPG", 1300000000)},  // 2011-03-13 07:06:40
          {in + "IMG_5.JPG", "photo 5"},
          {in + "IMG_5.JPG.json", "{not json"},
          {in + "IMG_6.JPG", "photo 6"},
          {in + "IMG_6.JPG.json", json_of("IMG_9.JPG", 1300000000)},
          {in + "IMG_7.JPG", "photo 7"},
      },
      {
          {in + "IMG_2.JPG.supplemental-metadata.json",
           json_of("IMG_2.JPG", 1200000000)},  // 2008-01-10 21:20:00
          {in + "IMG_4-edited.JPG", "photo 4 edited"},
          {in + "IMG_7.JPG.json", "{\"pad\": \"" + std::string(TAKEOUT_MAX_BYTES, ' ') + "\"}"},
          {ALBUM + "/IMG_1.JPG", "photo 1 again"},
          {ALBUM + "/IMG_1.JPG.json", json_of("IMG_1.JPG", 1000000000)},  // 2001-09-09 01:46:40
      },
  }};
}

// What a photo's JSON says of it: the date, or why there is none.
const std::map<std::string, std::string> EXPECTED = {
    {"IMG_1.JPG", "2019-07-14 10:22:33"},
    {"IMG_2.JPG", "2008-01-10 21:20:00"},
    {"IMG_4.JPG", "2017-07-14 02:40:00"},
    {LONG_NAME, "2014-05-13 16:53:20"},
    {"IMG_3(1).JPG", "2011-03-13 07:06:40"},
    {"IMG_5.JPG", "not valid JSON"},
    {"IMG_6.JPG", "names another file (\"IMG_9.JPG\")"},
    {"IMG_7.JPG", TAKEOUT_TOO_LARGE},
    {"IMG_4-edited.JPG", "2017-07-14 02:40:00"},
};

// The export's parts made by `tool` ("zip" or "tar"), from the layout's files laid out in a
// folder of the temporary folder.
std::vector<fs::path> make_parts(const TempFolder& temp, const Layout& layout,
                                 const std::string& tool) {
  fs::path tree = temp / "tree";
  std::vector<fs::path> parts;
  for (std::size_t p = 0; p < layout.parts.size(); ++p) {
    std::string list;
    for (const auto& [path, contents] : layout.parts[p]) {
      write_file(tree / path, contents);
      list += " " + testing::shell_quote(path);
    }
    std::string number = "00" + std::to_string(p + 1);
    fs::path part = temp / ("takeout-20261216T101010Z-" + number + (tool == "zip" ? ".zip" : ".tgz"));
    std::string command = "cd " + testing::shell_quote(tree.string()) + " && " +
                          (tool == "zip" ? "zip -q " : "tar czf ") +
                          testing::shell_quote(part.string()) + list;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    parts.push_back(part);
  }
  return parts;
}

// The names of one folder's files in each part, as the parts list them.
std::vector<std::vector<std::string>> folder_names(const std::vector<fs::path>& parts,
                                                   const std::string& folder) {
  std::vector<std::vector<std::string>> out;
  for (const fs::path& part : parts) {
    File file = File::open(part);
    FileReader bytes(file);
    ArchiveReader reader(bytes, file.status());
    std::vector<std::string> names;
    while (std::optional<ArchiveEntry> entry = reader.next())
      if (entry->type == EntryType::file && entry_folder(entry->name) == folder)
        names.emplace_back(entry_file_name(entry->name));
    out.push_back(std::move(names));
  }
  return out;
}

// The date each photo or video of `folder` takes from its JSON, in whichever part it lies, or
// why it takes none: from the first of its JSON files that gives a date, else the first's reason.
std::map<std::string, std::string> dates_found(const TakeoutIndex& index,
                                               const std::vector<fs::path>& parts,
                                               const std::string& folder) {
  std::map<std::string, std::string> found;
  std::vector<std::vector<std::string>> names = folder_names(parts, folder);
  for (std::uint32_t p = 0; p < names.size(); ++p) {
    auto sidecars = index.sidecars(folder, names[p], live_photo_pairs(names[p]));
    for (const auto& [media, mine] : sidecars) {
      if (std::find(names[p].begin(), names[p].end(), media) == names[p].end()) continue;
      std::string said;
      for (const auto& json : mine.takeout) {
        SidecarDate date = index.date(folder, json, media, p);
        if (date.date) {
          said = format_date(*date.date);
          break;
        }
        if (said.empty()) said = date.why_not;
      }
      found[media] = said;
    }
  }
  return found;
}

TEST(TakeoutIndex, APhotoFindsItsJsonInWhicheverPartItLies) {
  SORTWELL_NEED_ARCHIVE_TOOLS();
  testing::ZoneSet utc("UTC");
  const Layout layout = takeout_layout();
  for (const std::string tool : {"zip", "tar"}) {
    SCOPED_TRACE(tool);
    TempFolder temp;
    std::vector<fs::path> parts = make_parts(temp, layout, tool);
    IndexedExport made = index_export(parts);
    EXPECT_EQ(made.problems, std::vector<std::string>(3));
    EXPECT_EQ(made.index.size(), 9u);
    EXPECT_EQ(dates_found(made.index, parts, FOLDER), EXPECTED);
    // The album's IMG_1.JPG has a JSON of its own, not the one of the same name elsewhere.
    EXPECT_EQ(dates_found(made.index, parts, ALBUM),
              (std::map<std::string, std::string>{{"IMG_1.JPG", "2001-09-09 01:46:40"}}));

    // The same rules as a loose folder holding every part's files of that folder.
    std::vector<std::string> all;
    for (const auto& names : folder_names(parts, FOLDER)) all.insert(all.end(), names.begin(), names.end());
    std::map<std::string, MediaSidecars> loose = find_sidecars(all, live_photo_pairs(all));
    std::vector<std::vector<std::string>> names = folder_names(parts, FOLDER);
    for (const auto& part_names : names) {
      auto in_part = made.index.sidecars(FOLDER, part_names, live_photo_pairs(part_names));
      for (const auto& [media, mine] : in_part) {
        SCOPED_TRACE(media);
        EXPECT_EQ(mine.takeout, loose[media].takeout);
      }
    }
    // Where a JSON lies: IMG_2's in the third part, whichever part asks.
    const TakeoutJson* json = made.index.json(FOLDER, "IMG_2.JPG.supplemental-metadata.json", 0);
    ASSERT_TRUE(json);
    EXPECT_EQ(json->part, 2u);
  }
}

TEST(TakeoutIndex, ACutShortLastPartKeepsTheJsonBeforeTheCut) {
  SORTWELL_NEED_ARCHIVE_TOOLS();
  testing::ZoneSet utc("UTC");
  Layout layout = takeout_layout();
  // The last part: IMG_2's JSON, then a large photo in which the download stopped, then the rest.
  auto& last = layout.parts.back();
  std::mt19937 random(5);
  std::string filler(3 * 1024 * 1024, '\0');
  for (char& c : filler) c = static_cast<char>(random());
  last.insert(last.begin() + 1, {FOLDER + "/VID_1.MP4", filler});
  for (const std::string tool : {"zip", "tar"}) {
    SCOPED_TRACE(tool);
    TempFolder temp;
    std::vector<fs::path> parts = make_parts(temp, layout, tool);
    fs::resize_file(parts.back(), fs::file_size(parts.back()) / 2);
    IndexedExport made = index_export(parts);
    EXPECT_EQ(made.problems[0], "");
    EXPECT_EQ(made.problems[1], "");
    EXPECT_NE(made.problems[2].find("incomplete download"), std::string::npos) << made.problems[2];
    EXPECT_TRUE(made.index.json(FOLDER, "IMG_2.JPG.supplemental-metadata.json", 0));
    EXPECT_FALSE(made.index.json(ALBUM, "IMG_1.JPG.json", 0));
    EXPECT_EQ(dates_found(made.index, {parts[0]}, FOLDER).at("IMG_2.JPG"), "2008-01-10 21:20:00");
  }
}

}  // namespace
}  // namespace sortwell
