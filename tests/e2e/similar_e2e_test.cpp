// `sortwell similar` as a user runs it, and its page as a browser shows it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "support/browser.h"
#include "support/made_media.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::shell_quote;
using testing::TempFolder;
using testing::write_file;

struct Ran {
  int status;
  std::string out;  // standard output and standard error together
};

Ran run(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>&1 </dev/null").c_str(), "r");
  Ran ran{-1, ""};
  std::array<char, 4096> buffer;
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    ran.out.append(buffer.data(), n);
  int status = ::pclose(pipe);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

Ran sortwell(const std::string& arguments) {
  return run(shell_quote(SORTWELL_BINARY) + " " + arguments);
}

fs::path report_folder(const fs::path& clean) {
  for (const auto& entry : fs::directory_iterator(clean / "Reports"))
    if (entry.path().string().ends_with("_similar_photos")) return entry.path();
  return {};
}

// A Clean folder filled by the real program from three photos unlike each other and copies of
// two, all made with ffmpeg as a user's other tools would make them: scaled down, saved again at
// a low quality, and under names that HTML and URLs must escape.
fs::path filled_clean_folder(const TempFolder& temp) {
  fs::path source = temp / "Old drive", clean = temp / "Clean";
  fs::path a = source / "DCIM/DSCN1325.JPG", b = source / "DCIM/HPIM3422.JPG";
  testing::make_picture(a, "mandelbrot=s=2048x1536");
  testing::make_picture(b, "testsrc2=s=1600x1200");
  testing::make_picture(source / "DCIM/P1000240.JPG",
                        "mandelbrot=s=1024x768:start_x=-0.743643887:start_y=-0.131825904:"
                        "start_scale=0.002");
  std::string ffmpeg = "ffmpeg -loglevel error -y -i ";
  Ran half = run(ffmpeg + shell_quote(a) + " -vf scale=iw/2:ih/2 " +
                 shell_quote(source / "DCIM/DSCN1325 <small> & 'half' #1 100%.jpg"));
  Ran q = run(ffmpeg + shell_quote(b) + " -q:v 20 " +
              shell_quote(source / "DCIM/caf\xE9 \xE2\x80\x94 re-saved.jpg"));
  EXPECT_EQ(half.status, 0) << half.out;
  EXPECT_EQ(q.status, 0) << q.out;
  Ran copy = sortwell("copy " + shell_quote(source) + " " + shell_quote(clean));
  EXPECT_EQ(copy.status, 0) << copy.out;
  return clean;
}

TEST(SimilarCommand, FindsTheCopiesAndSaysHowItEnded) {
  TempFolder temp;
  fs::path clean = filled_clean_folder(temp);
  Ran similar = sortwell("similar " + shell_quote(clean));
  EXPECT_EQ(similar.status, 0) << similar.out;
  EXPECT_NE(similar.out.find("Looking at 5 photos.\n"), std::string::npos) << similar.out;
  EXPECT_NE(similar.out.find("Groups of photos that look alike: 2 (4 photos)\n"), std::string::npos)
      << similar.out;
  EXPECT_TRUE(similar.out.ends_with("\nFinished\n")) << similar.out;

  // Not a Clean folder, no folder at all, or not one: could not start.
  fs::create_directories(temp / "Empty");
  Ran empty = sortwell("similar " + shell_quote(temp / "Empty"));
  EXPECT_EQ(empty.status, 2) << empty.out;
  EXPECT_TRUE(empty.out.ends_with(
      "Stopped early: This folder has not been filled by Sortwell yet, so there is nothing to "
      "check. Choose the Clean folder itself.\n"))
      << empty.out;
  EXPECT_FALSE(fs::exists(temp / "Empty/Reports"));
  for (const std::string& arguments :
       {std::string("similar"), "similar " + shell_quote(temp / "nowhere"),
        "similar --bogus " + shell_quote(clean)}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(sortwell(arguments).status, 2);
  }
}

// The program finds its image-library module from its own folder: beside it (as the build lays
// them out) or in ../lib/sortwell (as installed), and nowhere else: a copy of the program with
// no module in either place cannot start the job, though the build's module still lies where it
// was made.
TEST(SimilarCommand, FindsItsModuleFromItsOwnFolderOnly) {
  TempFolder temp;
  fs::path clean = filled_clean_folder(temp);
  const fs::path module = fs::path(SORTWELL_BINARY).parent_path() / "libsortwell-imaging.so";
  ASSERT_TRUE(fs::exists(module));
  struct Case {
    const char* name;
    const char* program;  // under temp
    const char* module;   // under temp; none when empty
    bool found;
  } cases[] = {
      {"beside the program", "beside/sortwell", "beside/libsortwell-imaging.so", true},
      {"installed", "usr/bin/sortwell", "usr/lib/sortwell/libsortwell-imaging.so", true},
      {"nowhere", "alone/sortwell", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories((temp / c.program).parent_path());
    fs::copy_file(SORTWELL_BINARY, temp / c.program);
    if (*c.module) {
      fs::create_directories((temp / c.module).parent_path());
      fs::copy_file(module, temp / c.module);
    }
    Ran similar = run(shell_quote(temp / c.program) + " similar " + shell_quote(clean));
    if (c.found) {
      EXPECT_EQ(similar.status, 0) << similar.out;
      EXPECT_TRUE(similar.out.ends_with("\nFinished\n")) << similar.out;
    } else {
      EXPECT_EQ(similar.status, 2) << similar.out;
      EXPECT_NE(similar.out.find("Stopped early: The similar-photo check needs the libvips add-on"),
                std::string::npos)
          << similar.out;
    }
  }
}

// Added to the test's copy of the page: the lazy thumbnails load at once, and what the browser
// found is written into the page for --dump-dom.
constexpr const char* PROBE = R"(<script>
for (const img of document.images) img.loading = 'eager';
window.addEventListener('load', () => {
  const out = document.createElement('pre');
  out.id = 'found';
  let text = '';
  for (const img of document.images) text += 'img ' + img.naturalWidth + ' ' + img.src + '\n';
  for (const a of document.links) text += 'link ' + a.href + '\n';
  out.textContent = text;
  document.body.appendChild(out);
});
</script>)";

std::string chromium(const fs::path& profile, const std::string& what) {
  return "timeout 120 chromium --headless --no-sandbox --disable-gpu "
         "--disable-background-networking --disable-component-update --disable-sync "
         "--no-first-run --host-resolver-rules='MAP * ~NOTFOUND' --user-data-dir=" +
         shell_quote(profile) + " " + what;
}

TEST(SimilarPage, EveryThumbnailLoadsAndEveryLinkLeadsToItsPhotoInABrowser) {
  Ran version = run("chromium --version");
  if (version.status != 0) GTEST_SKIP() << "chromium cannot be started here: " << version.out;
  TempFolder temp;
  fs::path clean = filled_clean_folder(temp);
  ASSERT_EQ(sortwell("similar " + shell_quote(clean)).status, 0);
  fs::path folder = report_folder(clean);
  std::string page = read_file(folder / "similar_photos.html");
  std::string probe_page = page;
  probe_page.insert(probe_page.rfind("</body>"), PROBE);
  write_file(folder / "similar_photos_probe.html", probe_page);

  Ran dom =
      run(chromium(temp / "profile",
                   "--virtual-time-budget=5000 --dump-dom " +
                       shell_quote("file://" + (folder / "similar_photos_probe.html").string())));
  ASSERT_EQ(dom.status, 0) << dom.out;
  std::size_t found = dom.out.find("<pre id=\"found\">");
  ASSERT_NE(found, std::string::npos) << dom.out;
  std::string lines = dom.out.substr(found, dom.out.find("</pre>", found) - found);

  std::regex img("img (\\d+) (file://[^\\n]*)"), link("link (file://[^\\n]*)");
  int images = 0, links = 0;
  for (auto it = std::sregex_iterator(lines.begin(), lines.end(), img);
       it != std::sregex_iterator(); ++it, ++images) {
    EXPECT_GT(std::stoi((*it)[1]), 0) << (*it)[2] << " did not load";
    EXPECT_TRUE(fs::is_regular_file(testing::path_of_file_url((*it)[2]))) << (*it)[2];
  }
  for (auto it = std::sregex_iterator(lines.begin(), lines.end(), link);
       it != std::sregex_iterator(); ++it, ++links)
    EXPECT_TRUE(fs::is_regular_file(testing::path_of_file_url((*it)[1])))
        << (*it)[1] << " leads nowhere";
  EXPECT_EQ(images, 4);
  EXPECT_EQ(links, 4);

  // A picture of the page as it looks, kept with the test's output for a person to look at.
  fs::create_directories(SORTWELL_TEST_OUTPUT);
  fs::path shot = fs::path(SORTWELL_TEST_OUTPUT) / "similar_photos.png";
  fs::remove(shot);
  // The page itself, lazy thumbnails and all, as a person first sees it.
  Ran screenshot =
      run(chromium(temp / "profile",
                   "--window-size=1280,1100 --virtual-time-budget=5000 "
                   "--screenshot=" +
                       shell_quote(shot) + " " +
                       shell_quote("file://" + (folder / "similar_photos.html").string())));
  EXPECT_EQ(screenshot.status, 0) << screenshot.out;
  EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0, 10'000u);
}

}  // namespace
}  // namespace sortwell
