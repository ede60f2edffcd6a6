// libFuzzer target for the video side of the media readers, the sorting signs read from file
// contents, and the damage checks: the input is a whole file, read through a FileReader over
// memory by every video date and length reader (DV and AVCHD included), the camera-clock sign,
// `editing_app`, `png_screen` and every damage check; its first bytes also serve as a file name
// for the name rules (screenshot names in every language among them).
//
// VIDEO_FUZZ_READER=<mode> in the environment limits a run to one of MODES; unset, every input
// goes through all of them (what a replay of seeds and crash inputs wants).
//
// Beyond the sanitizers, three things are checked: a reader fails only with the FileReader's
// own two errors, every date it gives is a real date, and every length is finite and not
// negative.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/damage.h"
#include "media/file_reader.h"
#include "media/sorting.h"
#include "media/video_info.h"

namespace {

using namespace sortwell;

constexpr const char* MODES[] = {"mp4", "avi",     "asf", "mkv",    "dv",
                                 "mts", "editing", "png", "damage", "names"};

const char* only = nullptr;

bool wanted(const char* name) {
  return !only || std::strcmp(only, name) == 0;
}

void check(const std::optional<Date>& date) {
  if (date && !is_real_date(*date)) __builtin_trap();
}
void check(const std::optional<FoundDate>& found) {
  if (found) check(found->date);
}
void check(const std::optional<double>& length) {
  if (length && (!std::isfinite(*length) || *length < 0)) __builtin_trap();
  (void)length_text(length);
}

// Runs one reader; the FileReader's two errors are the only failures a reader may have.
template <typename F>
void run(F reader) {
  try {
    reader();
  } catch (const ReadOutsideFile&) {
  } catch (const ShortRead&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  only = std::getenv("VIDEO_FUZZ_READER");
  if (only) {
    bool known = false;
    for (const char* mode : MODES) known = known || std::strcmp(mode, only) == 0;
    if (!known) {
      std::fprintf(stderr, "VIDEO_FUZZ_READER=%s is not a mode of video_fuzz\n", only);
      std::exit(2);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  FileReader reader(bytes);

  if (wanted("mp4")) {
    run([&] {
      VideoInfo info = video_info(reader);
      check(info.date);
      check(info.length);
    });
    run([&] { check(apple_creation_date(reader)); });
    run([&] { (void)camera_clock(reader); });
  }
  if (wanted("avi")) {
    run([&] { check(avi_date(reader)); });
    run([&] { check(avi_length(reader)); });
  }
  if (wanted("asf")) {
    run([&] { check(asf_date(reader)); });
    run([&] { check(asf_length(reader)); });
  }
  if (wanted("mkv")) run([&] { check(mkv_length(reader)); });
  if (wanted("dv")) run([&] { check(dv_date(reader)); });
  if (wanted("mts")) run([&] { check(mts_date(reader)); });
  if (wanted("editing")) run([&] { (void)editing_app(reader); });
  if (wanted("png")) run([&] { (void)png_screen(reader); });
  if (wanted("damage")) {
    run([&] { (void)jpeg_scan_start(reader); });
    run([&] { (void)jpeg_damage(reader); });
    run([&] { (void)png_damage(reader); });
    run([&] { (void)gif_damage(reader); });
    run([&] { (void)riff_damage(reader); });
    run([&] { (void)movie_damage(reader); });
    run([&] { (void)heif_damage(reader); });
    run([&] { (void)cr3_damage(reader); });
  }
  if (wanted("names")) {
    // The first line as a file name: the patterns must take any bytes, UTF-8 or not.
    std::string name(bytes.substr(0, std::min<std::size_t>(bytes.find('\n'), 255)));
    std::optional<double> length;
    if (size >= 8) {
      double value;
      std::memcpy(&value, data + size - 8, 8);
      length = value;
    }
    (void)film_or_tv(name, length, size);
    (void)worth_checking(name, length, size);
    (void)live_photo_pairs({name + ".JPG", name + ".mov", name + "_3.mov", name});
    const std::string path = "/" + name + "/" + name;
    (void)screenshot_reason(path, Category::videos, FileFormat::mp4, name, reader);
    (void)screenshot_reason(path, Category::photos, FileFormat::png, name, reader);
  }
  return 0;
}
