/*
 * Checks the in-process image reading. picture_look turns a file into a 64-bit dhash plus the
 * width and height as stored. make_thumbnail writes a small upright JPEG. load_imaging reports
 * whether the library is present, through a probe that tests can swap. Likeness is the count of
 * differing hash bits, held against SIMILAR_DISTANCE, and refusals are matched by a phrase in the
 * described error text, so each case pins the reason as well as the failure.
 */
#include "tools/imaging.h"

#include <gtest/gtest.h>

#include <bit>

#include "base/text.h"
#include "support/temp_folder.h"
#include "tools/pictures.h"
#include "tools/similar_photos.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Throws rather than skipping, so a build without the library shows every test here as failed.
Imaging ready() {
  std::optional<Imaging> imaging = load_imaging();
  if (!imaging) throw std::runtime_error("no image library in this build");
  return *imaging;
}

// XOR leaves a one wherever the hashes differ and popcount counts them, e.g. 0b1010 against 0b0110
// gives 0b1100, distance 2.
int distance(std::uint64_t a, std::uint64_t b) {
  return std::popcount(a ^ b);
}

// Gives the described text of whatever picture_look throws; on success it gives a marker that
// contains none of the phrases the cases look for.
std::string refusal(const Imaging& imaging, const fs::path& picture) {
  try {
    picture_look(imaging, picture);
  } catch (const std::exception& error) {
    return describe(error);
  }
  return "(no refusal)";
}

TEST(PictureLook, CopiesOfAPhotoHashCloseAndReportTheirStoredSize) {
  TempFolder temp;
  Imaging imaging = ready();
  const fs::path photo = testing::photo_a();  // 2048 x 1536
  testing::save_resized(photo, temp / "half.jpg", 0.5);
  testing::save_recompressed(photo, temp / "q60.jpg", 60);
  testing::save_sideways(photo, temp / "sideways.jpg");

  PictureLook original = picture_look(imaging, photo);
  EXPECT_EQ(original.width, 2048);
  EXPECT_EQ(original.height, 1536);
  EXPECT_FALSE(too_plain(original.dhash));
  struct Case {
    const char* name;
    int width, height;
  } cases[] = {{"half.jpg", 1024, 768}, {"q60.jpg", 2048, 1536}, {"sideways.jpg", 1536, 2048}};
  // Half of 2048 x 1536 is 1024 x 768, and the re-saved copy keeps its size. The sideways copy
  // reports its pixels as stored, 1536 x 2048, yet its hash must still land within the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PictureLook copy = picture_look(imaging, temp / c.name);
    EXPECT_LE(distance(copy.dhash, original.dhash), SIMILAR_DISTANCE)
        << dhash_text(copy.dhash) << " against " << dhash_text(original.dhash);
    EXPECT_EQ(copy.width, c.width);
    EXPECT_EQ(copy.height, c.height);
  }
  PictureLook other = picture_look(imaging, testing::photo_b());
  // Three times the limit, so an unrelated photo lies far from the line, not just over it.
  EXPECT_GT(distance(other.dhash, original.dhash), 3 * SIMILAR_DISTANCE);
}

TEST(PictureLook, PlainPicturesHashToZero) {
  TempFolder temp;
  Imaging imaging = ready();
  // Black, white and mid grey: a one-value picture hashes to 0 whatever that value is.
  for (double value : {0.0, 255.0, 128.0}) {
    SCOPED_TRACE(value);
    testing::save_plain(temp / "plain.png", 300, 200, value);
    PictureLook look = picture_look(imaging, temp / "plain.png");
    EXPECT_EQ(look.dhash, 0u);
    EXPECT_TRUE(too_plain(look.dhash));
    EXPECT_EQ(look.width, 300);
    EXPECT_EQ(look.height, 200);
  }
}

TEST(PictureLook, RefusesWhatItCannotOrMustNotDecode) {
  TempFolder temp;
  Imaging imaging = ready();
  const fs::path photo = testing::photo_a();
  std::string camera = testing::read_file(photo);
  // Keeps six tenths of the bytes, e.g. 600,000 of 1,000,000; the decoder's own end-of-data
  // message must come through.
  testing::write_file(temp / "cut.jpg", camera.substr(0, camera.size() * 6 / 10));
  testing::write_file(temp / "text.jpg", "these are not the pixels you are looking for");
  testing::write_file(temp / "drawing.png",
                      "<svg xmlns='http://www.w3.org/2000/svg' width='9' height='8'/>");
  testing::write_file(temp / "empty.jpg", "");
  // Twice the guard is still opened; one row more is refused before any decoding.
  testing::save_claiming_size(photo, temp / "at_guard.jpg", 30000, 20000);
  // The claimed sizes multiply to 600,000,000 and 600,030,000 pixels.
  testing::save_claiming_size(photo, temp / "over_guard.jpg", 30000, 20001);
  fs::create_directories(temp / "folder.jpg");
  // Built with false and used only for the HEIC case, which must then be refused with a pointer to
  // libheif.
  Imaging without_heif{false};

  struct Case {
    fs::path picture;
    // A reference is enough, since imaging and without_heif outlive the array in this scope.
    const Imaging& with;
    std::string says;
  } cases[] = {
      {temp / "cut.jpg", imaging, "Premature end"},
      {temp / "text.jpg", imaging, "not a picture of a kind this check can open"},
      {temp / "drawing.png", imaging, "not a picture of a kind this check can open"},
      {temp / "empty.jpg", imaging, "not a picture of a kind this check can open"},
      {temp / "over_guard.jpg", imaging, "too big to open safely (30000 x 20001 pixels)"},
      {temp / "gone.jpg", imaging, "No such file or directory"},
      {temp / "folder.jpg", imaging, "not a regular file"},
      {testing::heic_photo(), without_heif, "need libheif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture.filename());
    // The text is fetched again only for the failure message, so a wrong refusal is shown in full.
    EXPECT_NE(refusal(c.with, c.picture).find(c.says), std::string::npos)
        << refusal(c.with, c.picture);
  }
  // Only the size guard is ruled out here; at_guard may still fail later, while decoding its short
  // data.
  EXPECT_EQ(refusal(imaging, temp / "at_guard.jpg").find("too big"), std::string::npos);
}

TEST(PictureLook, ReadsHeifWhenItsLoaderIsThere) {
  Imaging imaging = ready();
  // ASSERT ends the test at once, so a library without the loader counts as a failure.
  ASSERT_TRUE(imaging.heif) << "libvips here has no HEIF loader";
  PictureLook look = picture_look(imaging, testing::heic_photo());
  EXPECT_EQ(look.width, 1024);
  EXPECT_EQ(look.height, 768);
  EXPECT_FALSE(too_plain(look.dhash));
}

TEST(MakeThumbnail, FitsTheBoxUprightAndNeverEnlarges) {
  TempFolder temp;
  Imaging imaging = ready();
  const fs::path photo = testing::photo_a();
  testing::save_sideways(photo, temp / "sideways.jpg");
  // 2048 × 0.05 = 102.4 and 1536 × 0.05 = 76.8.
  testing::save_resized(photo, temp / "small.jpg", 0.05);  // 102 x 77
  struct Case {
    fs::path picture;
    int width, height;
  } cases[] = {{photo, 240, 180}, {temp / "sideways.jpg", 240, 180}, {temp / "small.jpg", 102, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture.filename());
    make_thumbnail(imaging, c.picture, temp / "thumb.jpg");
    vips::VImage thumb = testing::opened(temp / "thumb.jpg");
    EXPECT_EQ(thumb.width(), c.width);
    EXPECT_EQ(thumb.height(), c.height);
    EXPECT_EQ(thumb.bands(), 3);
  }
  EXPECT_THROW(make_thumbnail(imaging, temp / "gone.jpg", temp / "t.jpg"), std::exception);
}

// A probe standing in for a machine without the library, reached through load_imaging's seam.
ImagingParts no_library() {
  return {};
}

TEST(LoadImaging, GivesNoneWithoutTheLibrary) {
  ASSERT_TRUE(load_imaging());
  // set_imaging_probe hands back the probe it replaced. Putting it back keeps later tests on the
  // real library, and because EXPECT does not return, the restore runs even when the check fails.
  ImagingProbe real = set_imaging_probe(no_library);
  EXPECT_FALSE(load_imaging());
  set_imaging_probe(real);
  EXPECT_TRUE(load_imaging());
}

}  // namespace
}  // namespace sortwell
