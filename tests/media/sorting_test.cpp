// The sorting rules: names, folders and file contents that mark screenshots, screen recordings,
// edited videos, films and TV, long videos worth a look, and Live Photo pairs.
#include "media/sorting.h"

#include <gtest/gtest.h>

#include <limits>

#include "media_bytes.h"
#include "media/sniffed_names.h"
#include "support/opened.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using namespace sortwell::testing;

// A PNG head: signature and IHDR of the given size, then an optional text chunk.
std::string png(std::uint32_t width, std::uint32_t height, std::string_view text = "") {
  // The IHDR body is 13 bytes: width, height, then five one-byte fields. So the width sits at
  // bytes 16 to 19 and the height at bytes 20 to 23, and a head needs 24 bytes before its size can
  // be read.
  std::string out = "\x89PNG\r\n\x1a\n" + be32(13) + "IHDR" + be32(width) + be32(height) +
                    std::string("\x08\x06\x00\x00\x00", 5) + be32(0);
  // A tEXt chunk is written as its length, its tag, the text as given and a four-byte field. The
  // caller supplies any NUL between keyword and value, so the text must be built with an explicit
  // length, as the callers do.
  if (!text.empty()) out += be32(text.size()) + "tEXt" + std::string(text) + be32(0);
  // A zero-length IEND chunk closes the head.
  return out + be32(0) + "IEND" + be32(0xAE426082);
}

// `screenshot_reason` returns a short reason text, or an empty string when nothing marks the file.
// A reason can come from the shown name, from the folders on the path, or from a PNG's size.
// Videos have one extra rule: a screenshots folder under a "Not from my camera" folder counts,
// with case ignored. Screenshots under any other parent gives nothing, and so does Films and TV.
TEST(ScreenshotReason, NamesFoldersAndPngContents) {
  TempFolder root;
  // Only these three files are written. phone.png has a size in the screen table and plain.png
  // does not.
  write_file(root / "plain.png", png(1000, 700));
  write_file(root / "phone.png", png(1170, 2532));
  write_file(root / "Screenshots" / "2019" / "IMG_1234.JPG", "jpeg");
  // `kind` picks the photo rules or the video rules, and any other kind gives no reason. `format`
  // goes through format_of, which throws on a name that no format has. `shown_name`, when set, is
  // matched in place of the name on disk.
  struct Case {
    const char* name;
    fs::path path;
    Category kind;
    std::optional<std::string> format;
    std::optional<std::string> shown_name;
    std::string expected;
  } cases[] = {
      {"phone screenshot name", root / "Screenshot_20190714-102233.png", Category::photos, "png",
       std::nullopt, "screenshot name"},
      {"Mac screenshot name", root / "Screen Shot 2019-07-14 at 10.22.33.png", Category::photos,
       "png", std::nullopt, "screenshot name"},
      {"name case ignored", root / "SCREENSHOT.JPG", Category::photos, "jpeg", std::nullopt,
       "screenshot name"},
      {"word not at the start", root / "MyScreenshot.jpg", Category::photos, "jpeg", std::nullopt,
       ""},
      {"folder anywhere above", root / "Screenshots" / "2019" / "IMG_1234.JPG", Category::photos,
       "jpeg", std::nullopt, "in a Screenshots folder"},
      {"folder name folded", root / "SCREEN SHOTS" / "a.jpg", Category::photos, "jpeg",
       std::nullopt, "in a Screenshots folder"},
      {"only whole folder names", root / "Screenshots 2019" / "a.jpg", Category::photos, "jpeg",
       std::nullopt, ""},
      {"PNG of a phone screen's size", root / "phone.png", Category::photos, "png", std::nullopt,
       "PNG exactly the size of a phone or tablet screen (1170 x 2532)"},
      {"other PNG", root / "plain.png", Category::photos, "png", std::nullopt, ""},
      {"PNG contents looked at only for format png", root / "phone.png", Category::photos, "jpeg",
       std::nullopt, ""},
      {"name the user knows wins over the name on disk", root / "UUID.png", Category::photos, "png",
       "Screenshot 1.png", "screenshot name"},
      {"shown name without the mark", root / "Screenshot.png", Category::photos, "png", "IMG_1.png",
       ""},
      {"screen recording name", root / "RPReplay_Final1563098553.MP4", Category::videos, "mp4",
       std::nullopt, "screen recording name"},
      {"screen-recording kin", root / "screen-20190714-102233.mp4", Category::videos, "mp4",
       std::nullopt, "screen recording name"},
      {"screen and fewer than 8 digits", root / "screen-2019.mp4", Category::videos, "mp4",
       std::nullopt, ""},
      {"recordings folder", root / "Screen Recordings" / "clip.mov", Category::videos, "mp4",
       std::nullopt, "in a screen recordings folder"},
      {"photo rules not used for videos", root / "Screenshots" / "clip.mov", Category::videos,
       "mp4", std::nullopt, ""},
      {"video rules not used for photos", root / "RPReplay_1.png", Category::photos, "png",
       std::nullopt, ""},
      {"other kinds", root / "Screenshot.pdf", Category::documents, std::nullopt, std::nullopt, ""},
      {"screen recording filed by a Clean folder",
       root / "Clean" / "Not from my camera" / "Screenshots" / "2019" / "2019-07" / "clip.mov",
       Category::videos, "mp4", std::nullopt, "in the Screenshots folder of a Clean folder"},
      {"Clean folder's names folded", root / "NOT FROM MY CAMERA" / "screenshots" / "clip.mov",
       Category::videos, "mp4", std::nullopt, "in the Screenshots folder of a Clean folder"},
      {"Screenshots alone is no recordings folder", root / "Camera" / "Screenshots" / "clip.mov",
       Category::videos, "mp4", std::nullopt, ""},
      {"Films and TV of a Clean folder", root / "Not from my camera" / "Films and TV" / "clip.mov",
       Category::videos, "mp4", std::nullopt, ""},
  };
  // The name rules need their word at the start of the name, so MyScreenshot fails. The folder
  // rules match whole folder names with case folded: "SCREEN SHOTS" matches, while "Screenshots
  // 2019" does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The contents are read only for a PNG's size; other cases name files that need not exist.
    std::string name = c.shown_name.value_or(c.path.filename().string());
    if (fs::exists(c.path)) {
      Opened opened(c.path);
      EXPECT_EQ(screenshot_reason(c.path, c.kind, testing::format_of(c.format), name, opened.reader), c.expected);
    } else {
      // A reader over no bytes stands where there is no file to open, so only names and folders
      // can give a reason.
      EXPECT_EQ(screenshot_reason(c.path, c.kind, testing::format_of(c.format), name, FileReader("")), c.expected);
    }
  }
}

// Words from other languages are matched at the start of the name after case folding, which
// applies to Cyrillic capitals too. A precomposed letter and its base letter plus combining mark
// count as the same. The straight apostrophe and U+2019 are both accepted; U+2018, or no
// apostrophe at all, fails.
TEST(ScreenshotReason, NamesInOtherLanguagesInEitherNormalFormAndApostrophe) {
  struct Case {
    std::string name;
    Category kind;
    std::string expected;
  } cases[] = {
      {"Bildschirmfoto 2019-07-14 um 10.22.33.png", Category::photos, "screenshot name"},
      {"Capture d\u2019\u00e9cran 2019-07-14 \u00e0 10.22.33.png", Category::photos,
       "screenshot name"},
      {"Capture d'\u00e9cran (3).png", Category::photos, "screenshot name"},
      // "é" as "e" and a combining acute accent (NFD, as a Mac's disk may give names).
      {"Capture d\u2019e\u0301cran.png", Category::photos, "screenshot name"},
      {"CAPTURA DE PANTALLA (1).png", Category::photos, "screenshot name"},
      {"Schermafbeelding 2020-01-01 om 10.00.00.png", Category::photos, "screenshot name"},
      {"Schermata 2020-01-01 alle 10.00.00.png", Category::photos, "screenshot name"},
      {"Captura de Tela 2020-01-01.png", Category::photos, "screenshot name"},
      {"Sk\u00e4rmavbild 2020-01-01.png", Category::photos, "screenshot name"},
      {"Ska\u0308rmavbild 2020-01-01.png", Category::photos, "screenshot name"},
      {"Zrzut ekranu 2020-01-01.png", Category::photos, "screenshot name"},
      {"\u0421\u043d\u0438\u043c\u043e\u043a \u044d\u043a\u0440\u0430\u043d\u0430 1.png",
       Category::photos, "screenshot name"},
      {"\u0421\u041d\u0418\u041c\u041e\u041a \u042d\u041a\u0420\u0410\u041d\u0410.png",
       Category::photos, "screenshot name"},
      {"\u30b9\u30af\u30ea\u30fc\u30f3\u30b7\u30e7\u30c3\u30c8 2020-01-01.png", Category::photos,
       "screenshot name"},
      {"\u622a\u5c4f2020-01-01.png", Category::photos, "screenshot name"},
      {"\u5c4f\u5e55\u622a\u56fe 1.png", Category::photos, "screenshot name"},
      {"\uc2a4\ud06c\ub9b0\uc0f7 2020.png", Category::photos, "screenshot name"},
      {"Bildschirmaufnahme 2020-01-01 um 10.00.00.mov", Category::videos, "screen recording name"},
      {"Enregistrement de l\u2019\u00e9cran 2020.mov", Category::videos, "screen recording name"},
      {"Enregistrement de l'\u00e9cran 2020.mov", Category::videos, "screen recording name"},
      {"Grabaci\u00f3n de pantalla 2020.mov", Category::videos, "screen recording name"},
      {"\u753b\u9762\u53ce\u9332 2020-01-01.mov", Category::videos, "screen recording name"},
      // A word counts only at the start, and only for its kind.
      {"Urlaub Bildschirmfoto.png", Category::photos, ""},
      {"Bildschirmfoto.mov", Category::videos, ""},
      {"Bildschirmaufnahme.png", Category::photos, ""},
      // Other apostrophes are not the word.
      {"Capture d\u2018\u00e9cran.png", Category::photos, ""},
      {"Capture d\u00e9cran.png", Category::photos, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "/photos/" folder has no rule of its own. With no format and an empty reader, only the
    // name can give a reason.
    EXPECT_EQ(screenshot_reason("/photos/" + c.name, c.kind, std::nullopt, c.name, FileReader("")),
              c.expected);
  }
}

// `png_screen` reports the IHDR size when it is in the table of phone and tablet screens, in
// either orientation. It also reports a case-sensitive "Screenshot" mark found within the first 64
// KiB. The 23-byte head misses the last height byte, and a chunk type other than exactly IHDR
// gives no size.
TEST(PngScreen, SizeOrMarkInTheFirst64KiB) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"portrait", png(1170, 2532),
       "PNG exactly the size of a phone or tablet screen (1170 x 2532)"},
      {"landscape", png(2532, 1170),
       "PNG exactly the size of a phone or tablet screen (2532 x 1170)"},
      {"one pixel off", png(1171, 2532), ""},
      {"largest tablet", png(2752, 2064),
       "PNG exactly the size of a phone or tablet screen (2752 x 2064)"},
      {"marked in a text chunk", png(640, 480, std::string("Software\0Screenshot", 19)),
       "marked as a screenshot inside the file"},
      {"mark in another case", png(640, 480, std::string("Software\0screenshot", 19)), ""},
      {"mark after the first 64 KiB", png(640, 480, std::string(65536, ' ') + "Screenshot"), ""},
      {"too short for the size", png(1170, 2532).substr(0, 23), ""},
      {"IHDR not where it belongs",
       "\x89PNG\r\n\x1a\n" + be32(13) + "IHDX" + be32(1170) + be32(2532), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(png_screen(FileReader(c.bytes)), c.expected);
  }
}

// An MP4 whose "moov" holds the given boxes.
std::string movie(const std::string& moov_body) {
  // Lays out ftyp, moov and mdat at the top level, so each case's boxes sit inside a moov that has
  // other top-level boxes on both sides of it.
  return box("ftyp", "isom" + be32(512) + "isom") + box("moov", moov_body) + box("mdat", "data");
}
// The meta box here starts with a four-byte version-and-flags word, and the data box carries two
// four-byte words before the name text.
std::string encoder(const std::string& name) {
  // udta > meta (full box) > hdlr, ilst > ©too > data
  return box("udta",
             box("meta", be32(0) + box("hdlr", std::string(24, '\0')) +
                             box("ilst", box("\xA9too", box("data", be32(1) + be32(0) + name)))));
}

// `editing_app` returns an app's display name, such as "Final Cut" for "Final Cut Pro" or
// "Premiere" for "Adobe Premiere Pro", and matches with case ignored. When several marks appear,
// the app that comes earlier in its own list wins, not the one earlier in the file: Premiere beats
// CapCut.
TEST(EditingApp, MarksInDescriptiveBoxes) {
  // A 100-byte movie header of zeros carries no mark; it only puts another box before the encoder
  // data.
  std::string mvhd = box("mvhd", std::string(100, '\0'));
  std::string deep = box("data", "iMovie");
  // Ten trak boxes wrap the data box, one level more than the nine-level row that is still read.
  for (int level = 0; level < 10; ++level) deep = box("trak", deep);
  // Most marks count inside longer words, as "myinshotexport" shows. Clips and Splice need a word
  // edge: a letter before or after refuses them, while a digit or underscore after is allowed.
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"encoder in user data", movie(mvhd + encoder("iMovie 10.1.8")), "iMovie"},
      {"earlier app in the list wins", movie(encoder("CapCut") + encoder("Adobe Premiere Pro")),
       "Premiere"},
      {"case ignored", movie(encoder("LUMAFUSION")), "LumaFusion"},
      {"final cut with a space", movie(encoder("Final Cut Pro")), "Final Cut"},
      {"marks count inside longer words", movie(encoder("myinshotexport")), "InShot"},
      {"clips inside a word does not count", movie(encoder("myclips")), ""},
      {"clips followed by an underscore counts", movie(encoder("clips_app")), "Clips"},
      {"clips followed by a digit counts", movie(encoder("clips2")), "Clips"},
      {"splice as a whole word", movie(encoder("Splice")), "Splice"},
      {"splice inside a word", movie(encoder("splicer")), ""},
      {"handler name in a track",
       movie(box("trak", box("mdia", box("hdlr", std::string(24, '\0') + "Quik handler")))),
       "Quik"},
      {"QuickTime meta without version",
       movie(box("meta", box("hdlr", "") + box("ilst", box("\xA9swr", box("data", "KineMaster"))))),
       "KineMaster"},
      {"sample tables never read",
       movie(box("trak", box("mdia", box("minf", box("stbl", box("stsd", "iMovie")))))), ""},
      {"sample data never read", box("moov", mvhd) + box("mdat", "iMovie"), ""},
      {"filler never read", movie(box("free", "iMovie") + box("skip", "iMovie")), ""},
      {"boxes after moov not read", movie(mvhd) + box("uuid", "iMovie"), ""},
      {"ten levels down not read", movie(deep), ""},
      {"nine levels down read",
       movie(box(
           "trak",
           box("trak",
               box("trak",
                   box("trak",
                       box("trak",
                           box("trak",
                               box("trak", box("trak", box("trak", box("data", "iMovie"))))))))))),
       "iMovie"},
      {"nothing", movie(mvhd), ""},
  };
  // Mark text in stsd, in mdat, in free or skip, or in a box after moov is never found. Only the
  // descriptive boxes inside moov are searched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(editing_app(FileReader(c.bytes)), c.expected);
  }
}

// The two-argument form finds the mark only when the format is mp4. Passing mkv or no format gives
// an empty name for the same file.
TEST(EditingApp, FailedReadsAndFormatsGiveNothing) {
  TempFolder folder;
  std::string good = movie(encoder("iMovie"));
  write_file(folder / "edit.mp4", good);
  Opened edit(folder / "edit.mp4");
  // One reader serves all three calls, and the mp4 call comes first.
  EXPECT_EQ(editing_app(edit.reader, FileFormat::mp4), "iMovie");
  EXPECT_EQ(editing_app(edit.reader, FileFormat::mkv), "");
  EXPECT_EQ(editing_app(edit.reader, std::nullopt), "");
  // A "moov" that claims more than the file holds is not searched.
  std::string cut = good.substr(0, good.size() - 20);
  EXPECT_EQ(editing_app(FileReader(cut)), "");
  EXPECT_EQ(editing_app(FileReader(cut), FileFormat::mp4), "");
}

TEST(EditingApp, CollectsAtMostAbout4MiB) {
  // 70 boxes of 64 KiB of filler text before the mark: the mark lies past the 4 MiB limit.
  std::string filler;
  for (int i = 0; i < 70; ++i) filler += box("desc", std::string(65536, 'a'));
  // 70 boxes of 65,536 + 8 bytes make 4,588,080 bytes, more than 4 MiB (4,194,304), so the encoder
  // lies past the limit.
  EXPECT_EQ(editing_app(FileReader(movie(filler + encoder("iMovie")))), "");
  // 60 such boxes make 3,932,640 bytes, which stays under 4,194,304, so the encoder is still
  // collected.
  EXPECT_EQ(editing_app(FileReader(movie(filler.substr(0, 60 * (65536 + 8)) + encoder("iMovie")))),
            "iMovie");
  // Only the first 64 KiB of one box are taken.
  EXPECT_EQ(editing_app(FileReader(movie(box("desc", std::string(65536, ' ') + "iMovie")))), "");
}

// `film_or_tv` returns the first sign found, or an empty string. Episode numbers and download tags
// must not touch a letter: "ShowS01E02" and "Movie1080p" fail. The loose signs (NxNN, "Season N",
// "Episode N" and a lone 1080p) count only from 600 seconds on or when the length is unknown:
// 4x100 fails at 599.9 and matches at 600. BluRay, WEB-DL and x264 count at any length. With
// S02E03 and "Season 2" in the same name, the short clip reports S02E03 while the long one reports
// "Season 2".
TEST(FilmOrTv, NamesLengthsAndSizes) {
  // Sizes here are decimal megabytes, not MiB.
  const std::uint64_t MB = 1'000'000;
  struct Case {
    std::string name;
    std::optional<double> length;
    std::uint64_t size;
    std::string expected;
  } cases[] = {
      {"Show.S01E02.mkv", 100, MB, "episode number S01E02"},
      {"show s1 e2 720.mkv", 100, MB, "episode number s1 e2"},
      {"show s1.e2.mkv", 100, MB, "episode number s1.e2"},
      {"Show 8x05.avi", 600, MB, "episode number 8x05"},
      {"Show Season 2.mkv", std::nullopt, MB, "episode number Season 2"},
      {"Show_Episode_103.mkv", 3000, MB, "episode number Episode_103"},
      {"ShowS01E02.mkv", 100, MB, ""},    // a letter right before
      {"Show.S01E02x.mkv", 100, MB, ""},  // a letter right after
      {"1920x1080.mp4", 3000, MB, ""},
      {"Movie.1080p.mkv", 600, MB, "download tag 1080p"},
      {"Movie.WEB-DL.x264.mkv", 100, MB, "download tag WEB-DL"},
      {"Movie.BluRay.mkv", 3, MB, "download tag BluRay"},
      {"Movie1080p.mkv", 3000, MB, ""},
      // The loose signs of a short clip are a family's own words.
      {"Sports day 4x100 relay.mp4", 3, MB, ""},
      {"Sports day 4x100 relay.mp4", 599.9, MB, ""},
      {"Sports day 4x100 relay.mp4", 600, MB, "episode number 4x100"},
      {"Swimming 4x50.mp4", 40, MB, ""},
      {"Season 2 finale.mp4", 100, MB, ""},
      {"Christmas Episode 1.mov", 100, MB, ""},
      {"Holiday 1080p.mp4", 100, MB, ""},
      {"Holiday 1080p x264.mp4", 100, MB, "download tag x264"},
      {"Show Season 2 S02E03.mkv", 100, MB, "episode number S02E03"},
      {"Show Season 2 S02E03.mkv", 3000, MB, "episode number Season 2"},
      {"Film (1999).mp4", 2400, MB, "film-style name with the year in brackets"},
      {"Film (1999).mp4", 2399, MB, ""},
      {"Film (1999).mp4", std::nullopt, 734'003'200, "film-style name with the year in brackets"},
      {"Film (1999).mp4", std::nullopt, 734'003'199, ""},
      {"Film (1919).mp4", 9000, MB, ""},
      {"Film (2049).mp4", 9000, MB, "film-style name with the year in brackets"},
      {"Film (2050).mp4", 9000, MB, ""},
      {"Film 1999.mp4", 9000, MB, ""},
      {"VID_20190714 (2019).mp4", 9000, 2'000'000'000, ""},
      {"VID (2019).mp4", 9000, MB, "film-style name with the year in brackets"},
      {"20190714_102233 (2019).mp4", 9000, MB, ""},
      {"holiday.mp4", 9000, 2'000'000'000, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + (c.length ? std::to_string(*c.length) : "absent"));
    // A bracketed year counts with a length of at least 2400 seconds, or with an unknown length
    // and a size of at least 734,003,200 bytes (700 MiB). Years 1919 and 2050 are refused and 2049
    // is taken. Camera-style names such as "VID_20190714" or "20190714_102233" are refused even
    // when the size and length fit.
    EXPECT_EQ(film_or_tv(c.name, c.length, c.size), c.expected);
  }
}

// `worth_checking` flags a video of at least 1200 seconds and gives its minutes rounded down:
// 7259.9 seconds is 120.998 minutes, shown as 120. With no length, a size of 800,000,000 bytes is
// flagged, while 734,003,199 is not. Camera-style names are never flagged: IMG_, date-time, PXL_,
// GX followed by digits, "Screen Recording" and video-N. Near misses such as GX_0123 and
// videos.mp4 are still flagged.
TEST(WorthChecking, LongOrLargeWithoutCameraName) {
  struct Case {
    std::string name;
    std::optional<double> length;
    std::uint64_t size;
    std::string expected;
  } cases[] = {
      {"IMG_1234.MOV", 7200, 1000, ""},
      {"holiday.mov", 1500, 1000, "25 minutes long, no camera-style name"},
      {"holiday.mov", 1200, 1000, "20 minutes long, no camera-style name"},
      {"holiday.mov", 1199.9, 1000, ""},
      {"holiday.mov", 7259.9, 1000, "120 minutes long, no camera-style name"},
      {"holiday.mov", std::nullopt, 800'000'000,
       "large video, length unknown, no camera-style name"},
      {"holiday.mov", std::nullopt, 734'003'199, ""},
      {"holiday.mov", 10, 800'000'000, ""},  // a known short length wins over the size
      {"20190714_102233.mp4", 7200, 1000, ""},
      {"PXL_20230101_000000.mp4", 7200, 1000, ""},
      {"GX010123.MP4", 7200, 1000, ""},
      {"GX_0123.MP4", 7200, 1000, "120 minutes long, no camera-style name"},
      {"Screen Recording 2020.mov", 7200, 1000, ""},
      {"video-1.mp4", 7200, 1000, ""},
      {"videos.mp4", 7200, 1000, "120 minutes long, no camera-style name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + (c.length ? std::to_string(*c.length) : "absent"));
    EXPECT_EQ(worth_checking(c.name, c.length, c.size), c.expected);
  }
}

// Fractions of a second are dropped, so 59.99 gives 0:00:59. Hours do not wrap at 24. 1e12 seconds
// is 277,777,777 hours with 2,800 seconds left over, which is 46:40. NaN, infinity and negative
// values give an empty string, as an absent length does.
TEST(LengthText, HoursMinutesSeconds) {
  struct Case {
    std::optional<double> seconds;
    std::string expected;
  } cases[] = {
      {std::nullopt, ""},
      {0, "0:00:00"},
      {59, "0:00:59"},
      {59.99, "0:00:59"},
      {3725.9, "1:02:05"},
      {90'000, "25:00:00"},
      {1e12, "277777777:46:40"},
      {std::numeric_limits<double>::quiet_NaN(), ""},
      {std::numeric_limits<double>::infinity(), ""},
      {-1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(length_text(c.seconds), c.expected);
  }
}

TEST(DateFolder, YearAndMonthOrUndated) {
  EXPECT_EQ(date_folder(std::nullopt), fs::path("Undated"));
  // The month is zero-padded and repeats the year, so each month folder sits inside its year's
  // folder.
  EXPECT_EQ(date_folder(Date{2019, 7, 14, 10, 22, 33}), fs::path("2019") / "2019-07");
}

// `live_photo_pairs` maps each photo to one clip. The stems are compared with full case folding,
// which even folds "straße" to "STRASSE", and names that are not UTF-8 still pair. Among same-stem
// names, the first photo and first clip in the list pair. A clip that repeats a photo's whole UUID
// with "_3" also pairs, but only when that photo has no same-stem clip. Each clip goes to one
// photo only, and a UUID with anything before it or a line break in it does not count.
TEST(LivePhotoPairs, ByStemAndByPhotosUuid) {
  const std::string uuid = "1A2B3C4D-0000-1111-2222-333344445555";
  using Pairs = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    std::vector<std::string> names;
    Pairs expected;
  } cases[] = {
      {"first photo of the group",
       {"IMG_1.HEIC", "IMG_1.JPG", "img_1.mov"},
       {{"IMG_1.HEIC", "img_1.mov"}}},
      {"first clip of the group", {"A.JPG", "A.MOV", "A.MP4"}, {{"A.JPG", "A.MOV"}}},
      {"clip alone", {"IMG_2.MOV"}, {}},
      {"photo alone", {"IMG_2.JPG", "IMG_3.MOV"}, {}},
      {"other extensions", {"IMG_4.PNG", "IMG_4.MOV", "IMG_5.JPG", "IMG_5.AVI"}, {}},
      {"UUID clip with _3", {uuid + ".heic", uuid + "_3.mov"}, {{uuid + ".heic", uuid + "_3.mov"}}},
      {"UUID match ignores case",
       {uuid + ".heic", "1a2b3c4d-0000-1111-2222-333344445555_3.MOV"},
       {{uuid + ".heic", "1a2b3c4d-0000-1111-2222-333344445555_3.MOV"}}},
      {"photo paired by stem keeps its clip",
       {uuid + ".heic", uuid + ".mov", uuid + "_3.mov"},
       {{uuid + ".heic", uuid + ".mov"}}},
      {"a clip goes to one photo only",
       {uuid + ".heic", uuid + "_3.heic", uuid + "_3.mov"},
       {{uuid + "_3.heic", uuid + "_3.mov"}}},
      {"_3 without a UUID", {"IMG_1.jpg", "IMG_1_3.mov"}, {}},
      {"not a whole UUID", {"x" + uuid + ".heic", "x" + uuid + "_3.mov"}, {}},
      {"UUID with a line break", {uuid + "\n.heic", uuid + "\n_3.mov"}, {}},
      {"stem case folded beyond ASCII",
       {"STRASSE.jpg", "straße.mov"},
       {{"STRASSE.jpg", "straße.mov"}}},
      {"names that are not UTF-8",
       {"caf\xe9.jpg", "CAF\xe9.mov"},
       {{"caf\xe9.jpg", "CAF\xe9.mov"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected map holds only the photos that found a clip; the other names have no entry.
    EXPECT_EQ(live_photo_pairs(c.names), c.expected);
  }
}

}  // namespace
}  // namespace sortwell
