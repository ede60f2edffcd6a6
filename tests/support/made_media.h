// Real media files made for a test, where a test needs a file that real programs wrote but not
// the bytes of one particular camera (those are in the corpus, support/corpus.h): pictures and
// videos from ffmpeg's own sources, dates written by exiftool, and the formats ffmpeg does not
// write (HEIF, AVIF) by ImageMagick. Each throws with the tool's words when the tool fails.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/os.h"
#include "support/exiftool.h"
#include "support/temp_folder.h"

// Skips a test that makes its media with these tools where they cannot be run: they are Linux
// programs, and the Windows build's tests run under Wine.
#define SORTWELL_NEED_MEDIA_TOOLS()                                                      \
  do {                                                                                   \
    if (::sortwell::CURRENT_OS == ::sortwell::Os::windows)                               \
      GTEST_SKIP() << "ffmpeg, exiftool and ImageMagick are run on the Linux build only"; \
  } while (false)

namespace sortwell::testing {

// Runs a shell command, its output kept for the error it throws when it fails.
inline void made_by(const std::string& command) {
  std::string out = output_of(command + " 2>&1 </dev/null; echo \"exit $?\"");
  if (!out.ends_with("exit 0\n")) throw std::runtime_error(command + "\n" + out);
}

// A JPEG (or PNG, by the name's ending) of one frame of an ffmpeg picture source:
// "mandelbrot=s=2048x1536" (detail all over, as a photo of leaves has), "testsrc2=s=1600x1200"
// (a test card, unlike it). Made by ffmpeg, as a camera makes it: a baseline JPEG with its own
// quantisation tables.
inline void make_picture(const std::filesystem::path& out, const std::string& source) {
  std::filesystem::create_directories(out.parent_path());
  made_by("ffmpeg -v error -f lavfi -i " + shell_quote(source) + " -frames:v 1 -q:v 3 -y " +
          shell_quote(out.string()));
}

// Writes EXIF DateTimeOriginal ("2019:06:09 12:57:32") into a picture, as a camera does.
inline void date_picture(const std::filesystem::path& picture, const std::string& taken) {
  made_by("exiftool -q -overwrite_original -DateTimeOriginal=" + shell_quote(taken) + " " +
          shell_quote(picture.string()));
}

// A video of `seconds` of ffmpeg's test card with a tone, its movie header dated `created`
// ("2021-03-26T21:19:07Z"); the container and codecs follow the name's ending (MP4, MOV: H.264
// and AAC; WebM: VP9 and Opus).
inline void make_video(const std::filesystem::path& out, double seconds,
                       const std::string& created) {
  std::filesystem::create_directories(out.parent_path());
  std::string length = std::to_string(seconds);
  std::string codecs = out.extension() == ".webm" ? "-c:v libvpx-vp9 -c:a libopus"
                                                  : "-c:v libx264 -pix_fmt yuv420p -c:a aac";
  made_by("ffmpeg -v error -f lavfi -i testsrc2=s=320x240:r=25:d=" + length +
          " -f lavfi -i sine=d=" + length + " " + codecs + " -metadata creation_time=" +
          shell_quote(created) + " -y " + shell_quote(out.string()));
}

// ImageMagick's own program (Debian's imagemagick package): the `convert` first on the PATH
// may be something else of that name.
inline std::string imagemagick() {
  for (const char* candidate : {"convert", "/usr/bin/convert"})
    if (output_of(std::string(candidate) + " -version 2>/dev/null").starts_with("Version: ImageMagick"))
      return candidate;
  throw std::runtime_error("ImageMagick is not installed (Debian package imagemagick)");
}

// A picture saved again by ImageMagick in the format `to` names ("HEIC:IMG_1.HIF" for a format
// its ending does not say).
inline void convert_picture(const std::filesystem::path& from, const std::string& to) {
  made_by(imagemagick() + " " + shell_quote(from.string()) + " " + shell_quote(to));
}

}  // namespace sortwell::testing
