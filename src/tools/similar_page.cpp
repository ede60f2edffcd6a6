// similar_photos.html and its thumbnails.
#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "job/report.h"
#include "platform/platform.h"
#include "tools/similar_photos.h"

namespace sortwell {

namespace fs = std::filesystem;

// Placed in the page's style element, so the page carries its own look and needs no separate
// stylesheet.
const char* const SIMILAR_PAGE_STYLE =
    "body{font-family:Segoe UI,Arial,sans-serif;margin:16px;background:#f6f6f4;color:#222}\n"
    "h1{font-size:22px}\n"
    "p{max-width:900px}\n"
    "section{background:#fff;border:1px solid #ddd;border-radius:8px;margin:14px 0;"
    "padding:10px 14px}\n"
    "h2{font-size:16px;margin:4px 0 10px}\n"
    ".row{display:flex;flex-wrap:wrap;gap:14px}\n"
    "figure{margin:0;width:250px}\n"
    "figure img{max-width:240px;max-height:240px;border:1px solid #ccc;display:block}\n"
    "figcaption{font-size:12px;word-break:break-all;margin-top:4px}\n"
    ".badge{background:#2d6a4f;color:#fff;border-radius:4px;padding:1px 6px;font-size:11px;"
    "margin-right:4px}\n"
    ".nothumb{width:240px;height:160px;background:#eee;display:flex;align-items:center;"
    "justify-content:center;color:#777}\n";

namespace {

constexpr const char* THUMBNAILS = "thumbnails";
constexpr const char* PAGE_NAME = "similar_photos.html";

// The page in UTF-8 without a byte-order mark, its pieces a line each.
void write_page(const fs::path& path, const std::vector<std::string>& pieces) {
  // Pieces are joined with line feeds, with none after the last.
  std::string page;
  for (std::size_t i = 0; i < pieces.size(); ++i) page += (i > 0 ? "\n" : "") + pieces[i];
  write_report_file(path, page);
}

}  // namespace

std::string photo_link(std::string_view relative) {
  // Climbs two folders from the page's folder, then follows the photo's path relative to the Clean
  // folder, escaped for a URL path; the caller escapes the result again for the HTML attribute.
  return "../../" + url_path_escape(relative);
}

void write_similar_page(CheckRun& job, const std::vector<Group>& groups,
                        const std::vector<SimilarPhoto>& info, PictureHelper& library,
                        const StopFlag& stop) {
  const fs::path folder = long_path(*job.report_folder());
  const fs::path thumbnails = folder / THUMBNAILS;
  // Thumbnails go into a folder beside the page; create_directory leaves an existing folder alone
  // and throws only on a real failure.
  fs::create_directory(thumbnails);

  std::vector<std::string> pieces;
  pieces.push_back(
      std::string("<!doctype html><html><head><meta charset='utf-8'><title>Similar photos</title>"
                  "<style>") +
      SIMILAR_PAGE_STYLE + "</style></head><body>");
  pieces.push_back("<h1>Photos that look alike</h1>");
  pieces.push_back(
      "<p>" + thousands(groups.size()) +
      " groups of photos that look almost the same - for example a resized, WhatsApp-compressed "
      "or slightly edited copy, or a burst of shots. They are different files, so all were kept. "
      "<b>Nothing has been deleted.</b> The biggest picture in each group is marked; click a "
      "picture to open the original.</p>");

  for (std::size_t g = 0; g < groups.size(); ++g) {
    // A stop ends the groups early, but the closing tags and the write below still run, so a
    // partial page is still whole HTML.
    if (stop) break;
    const std::string number = std::to_string(g + 1);
    // A copy is sorted so the caller's groups keep their order; the stable sort by pixel area,
    // largest first, keeps equal-area photos in position order, and rank 0 gets the biggest badge.
    Group members = groups[g];
    std::stable_sort(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
      return info[a].width * info[a].height > info[b].width * info[b].height;
    });
    pieces.push_back("<section><h2>Group " + number + " - " + std::to_string(members.size()) +
                     " pictures</h2><div class='row'>");
    for (std::size_t rank = 0; rank < members.size(); ++rank) {
      const SimilarPhoto& photo = info[members[rank]];
      // Group number and rank make each name unique, e.g. the second picture of group 3 is
      // 3_1.jpg.
      const std::string name = number + "_" + std::to_string(rank) + ".jpg";
      // Stays as the placeholder when the thumbnail call throws.
      std::string image = "<div class='nothumb'>no preview</div>";
      try {
        library.thumbnail(photo.path, thumbnails / name);
        image = "<img src='" + std::string(THUMBNAILS) + "/" + name + "' loading='lazy' alt=''>";
      } catch (const PictureError&) {
        // The photo is gone, damaged or refused: the box says "no preview", the page goes on.
      } catch (const DecoderFailed&) {
      }
      // The caption shows the relative path as readable UTF-8, HTML-escaped, then the size in
      // pixels and in bytes.
      pieces.push_back("<figure><a href='" + html_escape(photo_link(photo.relative)) + "'>" +
                       image + "</a><figcaption>" +
                       (rank == 0 ? "<span class='badge'>biggest</span>" : "") +
                       html_escape(readable_utf8(photo.relative)) + "<br>" +
                       std::to_string(photo.width) + " x " + std::to_string(photo.height) + " - " +
                       size_text(photo.size) + "</figcaption></figure>");
    }
    pieces.push_back("</div></section>");
  }
  pieces.push_back("</body></html>");
  write_page(folder / PAGE_NAME, pieces);
}

}  // namespace sortwell
