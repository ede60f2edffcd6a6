/*
 * Runs both ends of the picture helper's line-per-request conversation. In the helper process,
 * picture_helper_main announces "ready" or "missing", then reads requests from standard input,
 * turns each into a look or thumbnail call through handle, and writes one answer line per request
 * until input ends or a write fails. In the job, PictureHelper starts the helper on the first ask,
 * sends one escaped request line and waits for one answer line in short slices, checking for an
 * immediate stop between them. A death, a hang or a stop drops child_, so the next ask starts a
 * fresh helper.
 */
#include "tools/picture_helper.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "base/errors.h"
#include "base/text.h"
#include "platform/interrupt.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// How long the helper may take to make its image library ready.
constexpr std::chrono::milliseconds START_TIME{std::chrono::seconds(60)};
// Between two looks at the immediate-stop request while the helper works.
constexpr std::chrono::milliseconds TICK{100};

// Splits on every tab and unescapes each piece, so the result always has at least one field: an
// empty line gives one empty field, which is why callers read fields[0] without a size check. An
// escaped tab does not split: the characters a, backslash, t, b stay one field and come back as a,
// tab, b.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == '\t') {
      fields.push_back(helper_text(field));
      field.clear();
    } else {
      field += c;
    }
  }
  fields.push_back(helper_text(field));
  return fields;
}

// Each field is escaped, so no tab or line feed inside one can split or end the line; the line
// ends with a single line feed.
std::string line_of(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& field : fields) line += (line.empty() ? "" : "\t") + helper_field(field);
  return line + "\n";
}

// Zero-padded to 16 lower-case hex digits plus the terminating NUL in the 17-byte buffer, e.g. 255
// gives 00000000000000ff; PictureHelper::look requires exactly 16 characters.
std::string hash_text(std::uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

// Any exception from the picture work becomes an "error" answer, so a bad picture ends only its
// own request and the helper keeps reading; a request of the wrong verb or field count gets an
// error too.
std::vector<std::string> handle(const Imaging& imaging, const std::vector<std::string>& request) {
  try {
    if (request.size() == 2 && request[0] == "look") {
      PictureLook look = picture_look(imaging, request[1]);
      return {"look", hash_text(look.dhash), std::to_string(look.width),
              std::to_string(look.height)};
    }
    if (request.size() == 3 && request[0] == "thumb") {
      make_thumbnail(imaging, request[1], request[2]);
      return {"thumb"};
    }
    return {"error", "The picture helper was asked something it does not know."};
  } catch (const std::exception& error) {
    return {"error", describe(error)};
  }
}

}  // namespace

// Doubling each backslash keeps escapes unambiguous: text holding a backslash then the letter t is
// written as two backslashes and t, which helper_text reads back as backslash and t, not as a tab.
std::string helper_field(const std::string& text) {
  std::string field;
  for (char c : text) {
    switch (c) {
      case '\\':
        field += "\\\\";
        break;
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      default:
        field += c;
    }
  }
  return field;
}

std::string helper_text(const std::string& field) {
  std::string text;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A lone backslash at the very end is kept as itself; after a backslash, any character other
    // than t, n or r comes back unchanged, so two backslashes yield one.
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    char next = field[++i];
    text += next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next;
  }
  return text;
}

int picture_helper_main() {
  // Answers go out on a private copy of standard output; standard output and standard error
  // then lead nowhere, so the libraries' own chatter never mixes with the answers or reaches
  // the user's terminal.
  std::optional<AnswerChannel> answers = AnswerChannel::take_standard_output();
  // Status 2: without an answer channel not even "missing" can be sent.
  if (!answers) return 2;

  std::optional<Imaging> imaging = load_imaging();
  if (!imaging) {
    // start() in the job turns "missing" into a RunAborted naming the add-on.
    answers->write(line_of({"missing"}));
    return 1;
  }
  // A failed write means the job no longer listens, so the helper ends with status 0; the loop
  // below does the same.
  if (!answers->write(line_of({"ready", imaging->heif ? "1" : "0"}))) return 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!answers->write(line_of(handle(*imaging, fields_of(line))))) return 0;
  }
  return 0;
}

PictureHelper::PictureHelper(fs::path program, std::chrono::milliseconds answer_time)
    : program_(std::move(program)), answer_time_(answer_time) {}

// Absent before the first picture, and after a death, hang or stop until the next request starts a
// helper again.
std::optional<int> PictureHelper::pid() const {
  if (!child_) return std::nullopt;
  return child_->pid();
}

PictureLook PictureHelper::look(const fs::path& picture) {
  std::vector<std::string> answer = ask({"look", picture.string()});
  if (answer.size() != 4 || answer[0] != "look" || answer[1].size() != 16)
    throw DecoderFailed("the picture helper gave an answer that makes no sense");
  try {
    PictureLook look;
    look.dhash = std::stoull(answer[1], nullptr, 16);
    look.width = std::stoi(answer[2]);
    look.height = std::stoi(answer[3]);
    return look;
  } catch (const std::logic_error&) {
    throw DecoderFailed("the picture helper gave an answer that makes no sense");
  }
}

void PictureHelper::thumbnail(const fs::path& picture, const fs::path& jpeg) {
  std::vector<std::string> answer = ask({"thumb", picture.string(), jpeg.string()});
  if (answer.size() != 1 || answer[0] != "thumb")
    throw DecoderFailed("the picture helper gave an answer that makes no sense");
}

void PictureHelper::start() {
  try {
    child_.emplace(program_, std::vector<std::string>{PICTURE_HELPER_FLAG});
  } catch (const std::system_error& error) {
    throw RunAborted("The picture decoder could not be started (" + shown(program_) +
                     "): " + describe(error));
  }
  std::optional<std::string> hello;
  try {
    // Waits up to START_TIME for the first line; a timeout leaves hello empty, which fields_of
    // turns into one empty field and so into the generic failure below.
    hello = child_->read_line(START_TIME);
  } catch (const ChildGone& gone) {
    child_.reset();
    throw RunAborted("The picture decoder could not be started (" + shown(program_) +
                     "): it ended at once (" + gone.exit_text + ").");
  }
  std::vector<std::string> fields = fields_of(hello.value_or(""));
  if (fields[0] == "ready") return;
  child_.reset();
  if (fields[0] == "missing")
    throw RunAborted(std::string("The picture decoder found no ") + IMAGE_ADD_ON + ".");
  throw RunAborted("The picture decoder could not be started (" + shown(program_) + ").");
}

std::vector<std::string> PictureHelper::ask(const std::vector<std::string>& request) {
  // Started on demand; a child_ dropped after an earlier death makes this the restart.
  if (!child_) start();
  try {
    child_->send(line_of(request));
    std::optional<std::string> line = answer();
    if (!line) {
      child_.reset();  // killed when dropped
      throw DecoderFailed(DECODER_HUNG);
    }
    std::vector<std::string> fields = fields_of(*line);
    // An "error" answer leaves the helper running: only the picture failed, not the decoder.
    if (fields[0] == "error") throw PictureError(fields.size() > 1 ? fields[1] : "");
    return fields;
  } catch (const ChildGone&) {
    child_.reset();
    throw DecoderFailed();
  }
}

std::optional<std::string> PictureHelper::answer() {
  // The deadline is fixed once, so all slices together last answer_time_; with the default two
  // minutes and a TICK of 100 ms that is about 1200 reads at most.
  auto deadline = std::chrono::steady_clock::now() + answer_time_;
  for (;;) {
    // ask does not catch Interrupted, so the child is killed and dropped here.
    if (immediate_stop_requested()) {
      child_->kill();
      child_.reset();
      throw Interrupted();
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      child_->kill();
      // child_ is kept here; ask drops it and reports the hang.
      return std::nullopt;
    }
    if (auto line = child_->read_line(std::min(left, TICK))) return line;
  }
}

}  // namespace sortwell
