// `sortwell inspect` as a user runs it: one JSON object per file, the next file after one that
// cannot be read, and the exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/made_media.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::shell_quote;
using testing::sortwell;
using testing::TempFolder;

// Runs the built program's `inspect` command on files in a temporary folder and checks its output
// and exit status. The first test reads the JSON output line by line for a missing file and a
// dated picture, then checks the plain-text form. The second checks that the command refuses with
// status 2.
TEST(InspectCommand, PrintsOneJsonObjectPerFileAndExits3WhenOneCannotBeRead) {
  TempFolder temp;
  const fs::path photo = temp / "IMG_4120.JPG";
  testing::make_picture(photo, "testsrc2=s=640x480");
  testing::date_picture(photo, "2019:06:09 12:57:32");
  // The missing file comes first, so its error object is first. The photo is still reported after
  // it, and the one unreadable file makes the status 3.
  testing::ProgramRun run =
      sortwell("inspect --json " + shell_quote(temp / "missing.jpg") + " " + shell_quote(photo));
  EXPECT_EQ(run.status, 3) << run.out;
  std::vector<nlohmann::json> objects;
  std::istringstream lines(run.out);
  // Each output line must parse as one JSON object; any other line would throw from parse and fail
  // the test.
  for (std::string line; std::getline(lines, line);) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 2u) << run.out;
  EXPECT_EQ(objects[0]["error"], "Cannot open file: it is not there.");
  EXPECT_TRUE(objects[1]["error"].is_null());
  EXPECT_EQ(objects[1]["date"], "2019-06-09 12:57:32");
  // The folder follows from the date stamped into the picture: June 2019 goes under
  // Photos/2019/2019-06.
  EXPECT_EQ(objects[1]["folder"], "Photos/2019/2019-06");

  testing::ProgramRun text = sortwell("inspect " + shell_quote(photo));
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("\n  Would go to: Photos/2019/2019-06/IMG_4120.JPG\n"),
            std::string::npos)
      << text.out;
}

TEST(InspectCommand, RefusesWithoutAFileOrWithAFolderThatIsNoCleanFolder) {
  TempFolder temp;
  EXPECT_EQ(sortwell("inspect").status, 2);
  EXPECT_EQ(sortwell("inspect --json").status, 2);
  // The empty temporary folder holds no Clean folder index, so the run stops with status 2 instead
  // of inspecting x.
  testing::ProgramRun not_clean =
      sortwell("inspect --clean " + shell_quote(temp.path()) + " " + shell_quote(temp / "x"));
  EXPECT_EQ(not_clean.status, 2);
  EXPECT_NE(not_clean.out.find("Cannot start: No Clean folder index"), std::string::npos)
      << not_clean.out;
}

}  // namespace
}  // namespace sortwell
