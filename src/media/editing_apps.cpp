// Videos from editing apps: the app's name found among the descriptive boxes of an MP4 or
// QuickTime file's "moov" (handler names, user data, metadata), never in its samples.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "media/boxes.h"
#include "media/file_reader.h"
#include "media/sorting.h"
#include "media/sorting_parts.h"

namespace sortwell {

namespace {

struct EditingApp {
  std::string_view mark;  // lower case
  std::string_view app;
};
// Tried in this order; the first mark found names the app.
constexpr std::array<EditingApp, 12> EDITING_APPS = {{
    {"imovie", "iMovie"},
    {"final cut", "Final Cut"},
    {"finalcut", "Final Cut"},
    {"lumafusion", "LumaFusion"},
    {"kinemaster", "KineMaster"},
    {"videoleap", "Videoleap"},
    {"premiere", "Premiere"},
    {"capcut", "CapCut"},
    {"inshot", "InShot"},
    {"splice", "Splice"},
    {"clips", "Clips"},
    {"quik", "Quik"},
}};
// Marks that are ordinary words inside others ("myclips") and count only standing alone.
constexpr std::array<std::string_view, 2> EDITING_WHOLE_WORDS = {"clips", "splice"};

// Boxes whose children are searched for names, and boxes that never hold names.
constexpr std::array<std::string_view, 6> VIDEO_CONTAINERS = {"dinf", "edts", "mdia",
                                                              "minf", "trak", "udta"};
constexpr std::array<std::string_view, 5> VIDEO_NUMBER_BOXES = {"free", "mdat", "skip", "stbl",
                                                                "wide"};
constexpr int MAX_SEARCH_DEPTH = 10;
constexpr std::size_t MAX_COLLECTED = 4 * 1024 * 1024;
constexpr std::int64_t MAX_BOX_TEXT = 65'536;
constexpr int MAX_BOXES_PER_RANGE = 100'000;

bool is_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}

// Whether `mark` stands in the lower-cased text, as a whole word when it must.
bool mark_counts(std::string_view text, std::string_view mark) {
  bool whole_word = is_one_of(mark, EDITING_WHOLE_WORDS);
  for (std::size_t at = text.find(mark); at != std::string_view::npos;
       at = text.find(mark, at + 1)) {
    if (!whole_word) return true;
    bool before = at > 0 && is_lower_letter(text[at - 1]);
    std::size_t after = at + mark.size();
    if (!before && !(after < text.size() && is_lower_letter(text[after]))) return true;
  }
  return false;
}

// Collects the bodies of the descriptive boxes of a "moov" range (ISO/IEC 14496-12 and the
// QuickTime File Format): headers, handler names, data references, user data, metadata keys
// and values; never sample data or sample tables.
class NameCollector {
 public:
  // `items`: the range is the body of an "ilst", whose every child is one metadata item.
  void search(const FileReader& range, int depth, bool items) {
    if (depth >= MAX_SEARCH_DEPTH) return;
    BoxWalk walk(range);
    while (text_.size() < MAX_COLLECTED) {
      std::optional<Box> box = walk.next();
      if (!box) return;
      const FileReader& body = box->body;
      if (items) {
        search(body, depth + 1, false);
      } else if (box->type == "ilst") {
        search(body, depth + 1, true);
      } else if (box->type == "meta") {
        // MP4 "meta" is a full box (version and flags, all zero); QuickTime's is not.
        bool full_box = false;
        if (body.size() >= 4) {
          Bytes flags = body.read(0, 4);
          full_box = std::all_of(flags.begin(), flags.end(), [](std::uint8_t b) { return b == 0; });
        }
        search(full_box ? body.from(4) : body, depth + 1, false);
      } else if (is_one_of(std::string_view(box->type), VIDEO_CONTAINERS)) {
        search(body, depth + 1, false);
      } else if (!is_one_of(std::string_view(box->type), VIDEO_NUMBER_BOXES)) {
        text_ += text_of(body.read_up_to(0, MAX_BOX_TEXT));
      }
    }
  }

  std::string& text() { return text_; }

 private:
  std::string text_;
};

}  // namespace

std::string editing_app(const FileReader& reader) {
  NameCollector collector;
  // Only the first top-level "moov" is searched; boxes after it are never read.
  if (auto moov = first_box(reader, "moov")) collector.search(moov->body, 0, false);
  std::string& text = collector.text();
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  for (const auto& [mark, app] : EDITING_APPS)
    if (mark_counts(text, mark)) return std::string(app);
  return "";
}

std::string editing_app(const FileReader& file, std::optional<FileFormat> fmt) {
  if (fmt != FileFormat::mp4) return "";
  return never_failing(file, [](const FileReader& reader) { return editing_app(reader); });
}

}  // namespace sortwell
