/*
 * Checks PictureHelper, which carries look and thumbnail requests to a separate process started
 * from the given program path, so a decoder that crashes or hangs ends only that process. Its
 * answers and error texts must match picture_look run in-process. The process starts at the first
 * request, as pid() shows. After a death or a timeout, the request in hand fails with
 * DECODER_FAILED or DECODER_HUNG, and the next request starts a fresh process. StuckOutput holds
 * the helper inside a request for as long as a test needs.
 */
#include "tools/picture_helper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "base/errors.h"
#include "base/names.h"
#include "base/text.h"
#include "platform/platform.h"
#include "support/corpus.h"
#include "support/temp_folder.h"
#include "tools/pictures.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempFolder;

std::string error_text(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    return describe(error);
  }
  return "(no error)";
}

TEST(PictureHelper, AnswersAsTheLibraryDoesInProcess) {
  TempFolder temp;
  // Names that the conversation's escaping must carry whole.
  const fs::path photo = testing::photo_a();
  // Tab, newline, backslash, and a lone high byte that is not valid UTF-8 on its own.
  fs::path odd = temp / "tab\there, line\nbreak, back\\slash \xE9.jpg";
  fs::copy_file(photo, odd);
  testing::write_file(temp / "text.jpg", "not a picture");

  PictureHelper helper(own_program_path());
  // No process exists until the first request.
  EXPECT_FALSE(helper.pid());
  Imaging imaging = *load_imaging();
  PictureLook direct = picture_look(imaging, photo);
  PictureLook helped = helper.look(odd);
  EXPECT_EQ(helped.dhash, direct.dhash);
  EXPECT_EQ(helped.width, direct.width);
  EXPECT_EQ(helped.height, direct.height);
  ASSERT_TRUE(helper.pid());

  std::string in_process = error_text([&] { picture_look(imaging, temp / "text.jpg"); });
  // The describe() text must be the same as in-process, and so must the exception type below.
  EXPECT_EQ(error_text([&] { helper.look(temp / "text.jpg"); }), in_process);
  EXPECT_THROW(helper.look(temp / "text.jpg"), PictureError);

  // A thumbnail that cannot be written is the picture's error, not the helper's end: the next call
  // on the same helper succeeds.
  EXPECT_THROW(helper.thumbnail(odd, temp / "no folder" / "1_0.jpg"), PictureError);
  fs::create_directories(temp / "thumbnails");
  helper.thumbnail(odd, temp / "thumbnails/1_0.jpg");
  EXPECT_EQ(testing::opened(temp / "thumbnails/1_0.jpg").width(), 240);
}

// A thumbnail's place that is a named pipe already full, which nobody reads: the helper writing
// the thumbnail there waits for ever, and whatever befalls it then befalls it with that picture
// in hand.
class StuckOutput {
 public:
  explicit StuckOutput(const fs::path& path) : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // On Linux, O_RDWR opens the FIFO without waiting for a reader and keeps a read end open, so
    // the helper's later open for writing returns at once. O_NONBLOCK lets the fill loop stop when
    // write returns -1 on a full pipe; after that, a blocking writer waits.
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    char block[4096] = {};
    while (::write(fd_, block, sizeof block) > 0) {
    }
  }
  ~StuckOutput() { ::close(fd_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  int fd_ = -1;
};

TEST(PictureHelper, BlamesThePictureInHandWhenItDiesAndStartsAfresh) {
  const fs::path photo = testing::photo_a();
  TempFolder temp;
  PictureHelper helper(own_program_path());
  helper.look(photo);
  int first = *helper.pid();

  StuckOutput output(temp / "stuck.jpg");
  auto stuck = std::async(std::launch::async, [&] {
    return error_text([&] { helper.thumbnail(photo, output.path()); });
  });
  // Time for the request to reach the helper and block on the full pipe before the signal is sent.
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(::kill(first, SIGSEGV), 0);
  // The thumbnail in hand takes the blame, and pid() stays empty until a new process starts.
  EXPECT_EQ(stuck.get(), DECODER_FAILED);
  EXPECT_FALSE(helper.pid());

  EXPECT_NO_THROW(helper.look(photo));
  // A new pid shows that a fresh process was started.
  EXPECT_NE(*helper.pid(), first);
}

TEST(PictureHelper, GivesUpOnAPictureItNeverFinishes) {
  const fs::path photo = testing::photo_a();
  TempFolder temp;
  // The second argument is how long a request may take, here 1 s.
  PictureHelper helper(own_program_path(), 1s);
  helper.look(photo);
  int first = *helper.pid();
  StuckOutput output(temp / "stuck.jpg");
  auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(error_text([&] { helper.thumbnail(photo, output.path()); }), DECODER_HUNG);
  EXPECT_GE(std::chrono::steady_clock::now() - before, 1s);
  // Signal 0 only tests whether the pid exists, and an unreaped child still exists, so this also
  // needs the timed-out helper to have been waited for.
  EXPECT_NE(::kill(first, 0), 0) << "the hung helper is still there";
  EXPECT_NO_THROW(helper.look(photo));
}

TEST(PictureHelper, ThatCannotStartStopsTheRun) {
  const fs::path photo = testing::photo_a();
  // A program that cannot be started throws RunAborted, stopping the whole run rather than blaming
  // the photo.
  PictureHelper helper("/nonexistent/sortwell");
  EXPECT_THROW(helper.look(photo), RunAborted);
}

// The corpus's damaged, cut-off and fuzzer-made pictures: each gets a hash or a reason, and the
// helper goes on answering after every one.
TEST(PictureHelper, GoesOnAfterEveryDamagedFileOfTheCorpus) {
  SORTWELL_NEED_CORPUS();
  const fs::path photo = testing::photo_a();
  std::ifstream manifest(testing::corpus() / "manifest.tsv");
  std::vector<fs::path> damaged;
  std::string line;
  // Skips the header line.
  std::getline(manifest, line);
  while (std::getline(manifest, line)) {
    // Takes the first tab-separated column; a line without a tab is taken whole, since find gives
    // npos.
    std::string path = line.substr(0, line.find('\t'));
    std::string name = fs::path(path).filename().string();
    bool picture_folder = false;
    for (const char* folder :
         {"/jpeg/", "/png/", "/gif/", "/bmp/", "/tiff-raw/", "/webp/", "/heif/", "/avif/"})
      picture_folder = picture_folder || path.find(folder) != std::string::npos;
    bool hostile = false;
    for (const char* sign :
         {"crash", "poc", "fuzz", "broken", "truncated", "oom", "bad", "corrupt"})
      hostile = hostile || lower_ascii(name).find(sign) != std::string::npos;
    // Both tests must hold: a format folder with a slash on each side in the path, and a damage
    // word in the lower-cased name, e.g. x/jpeg/Truncated_2.jpg.
    if (picture_folder && hostile) damaged.push_back(testing::corpus() / path);
  }
  // More than 50, so a changed manifest layout cannot shrink the test to nothing.
  ASSERT_GT(damaged.size(), 50u);

  PictureHelper helper(own_program_path());
  PictureLook good = helper.look(photo);
  int refused = 0;
  for (const fs::path& file : damaged) {
    SCOPED_TRACE(file.filename());
    // Each file may decode, or fail with a PictureError that carries text, or end the helper with
    // DecoderFailed; any other exception fails the test.
    try {
      helper.look(file);
    } catch (const PictureError& error) {
      EXPECT_STRNE(error.what(), "");
      ++refused;
    } catch (const DecoderFailed&) {
      ++refused;
    }
    // After each file the known photo must hash the same again, so a replacement helper must be
    // working.
    EXPECT_EQ(helper.look(photo).dhash, good.dhash);
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace sortwell
