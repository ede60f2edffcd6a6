// The picture helper: the same program started again in a hidden mode, so that a decoder that
// crashes or hangs on a hostile file takes down only the helper, never the job. The job's
// PictureHelper sends it one picture at a time and restarts it when it has died; the picture
// in hand when it died is the one blamed (DecoderFailed). The helper itself runs
// `picture_helper_main`, which every front end calls when PICTURE_HELPER_FLAG is its first
// argument.
//
// The conversation, one line each way per picture, fields split by tabs, and in each field a
// backslash, tab, line feed or carriage return written as "\\", "\t", "\n" or "\r":
//   helper, once at its start:  "ready" HEIF(0 or 1)   or   "missing"
//   job:  "look" PICTURE                 helper:  "look" HASH(16 hex digits) WIDTH HEIGHT
//   job:  "thumb" PICTURE JPEG           helper:  "thumb"
//   on any failure with the picture                "error" TEXT
// A PictureHelper belongs to the job's worker thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "tools/imaging.h"

namespace sortwell {

inline constexpr const char* PICTURE_HELPER_FLAG = "--picture-helper";
inline constexpr const char* DECODER_FAILED = "the picture made the image decoder fail";
inline constexpr const char* DECODER_HUNG = "the image decoder never finished with the picture";
// How long one picture may take before its decoder is taken to hang.
constexpr std::chrono::milliseconds ANSWER_TIME{std::chrono::minutes(2)};

// The helper's whole life: answers requests on its standard input until it ends. Gives the
// process's exit status.
int picture_helper_main();

// The helper died with the picture in hand, or did not answer within its time.
class DecoderFailed : public std::runtime_error {
 public:
  explicit DecoderFailed(const std::string& text = DECODER_FAILED) : std::runtime_error(text) {}
};

class PictureHelper {
 public:
  // `program` is started with PICTURE_HELPER_FLAG when the first picture comes.
  explicit PictureHelper(std::filesystem::path program,
                         std::chrono::milliseconds answer_time = ANSWER_TIME);

  // As `picture_look` and `make_thumbnail` in the helper: PictureError with the helper's text,
  // DecoderFailed when it died or hung (it is started afresh for the next picture),
  // Interrupted when an immediate stop is asked for while it works. RunAborted when the helper
  // cannot be started at all.
  PictureLook look(const std::filesystem::path& picture);
  void thumbnail(const std::filesystem::path& picture, const std::filesystem::path& jpeg);

  // The running helper's process id; absent when none runs.
  std::optional<int> pid() const;

 private:
  std::vector<std::string> ask(const std::vector<std::string>& request);
  void start();
  // Waits for the helper's next line, up to the answer time.
  std::optional<std::string> answer();

  std::filesystem::path program_;
  std::chrono::milliseconds answer_time_;
  std::optional<ChildProcess> child_;
};

// One field of the conversation written and read back.
std::string helper_field(const std::string& text);
std::string helper_text(const std::string& field);

}  // namespace sortwell
