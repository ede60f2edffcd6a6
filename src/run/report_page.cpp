/*
 * Builds report.html as one string and writes it beside the other reports. report_page appends
 * everything in a fixed order: the head with the inline STYLE and a content-security policy,
 * header facts taken from summary lines, the section writers (most of them in other files), and a
 * footer of links. All writers append to the same string, so the order of calls is the order on
 * the page. Summary lines are found by their opening words, so a line missing from facts.summary
 * leaves its piece out. The helpers defined here outside the anonymous namespace are shared with
 * the section files through report_page_parts.h.
 */
#include "run/report_page.h"

#include "base/text.h"
#include "job/report.h"
#include "run/report_page_parts.h"

namespace sortwell {

namespace fs = std::filesystem;

namespace {

// The page's look: light, dark as the system asks, and on paper. Bars and marks take their colours
// from the same variables, so the inline charts follow the scheme too.
constexpr const char* STYLE = R"(
:root{color-scheme:light dark;--bg:#f6f6f3;--fg:#1c1c1a;--muted:#5d6166;--card:#fff;
--line:#d8d8d3;--new:#2463c9;--old:#9aa6b2;--ok:#17753a;--bad:#b3261e;--gap:#c2410c;
--gapbg:#fdecdc}
@media (prefers-color-scheme:dark){:root{--bg:#141517;--fg:#e6e6e3;--muted:#a4a9ae;
--card:#1f2124;--line:#3a3d42;--new:#6ea1f5;--old:#5f6a75;--ok:#5ccf83;--bad:#ff8a80;
--gap:#ffb27a;--gapbg:#3d2a1c}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,"Segoe UI",
Roboto,"DejaVu Sans",Arial,sans-serif}
header,main,footer{max-width:1100px;margin:0 auto;padding:12px 20px}
h1{font-size:24px;margin:10px 0 4px}
h2{font-size:19px;margin:0 0 8px}
h3{font-size:16px;margin:14px 0 6px}
p{margin:6px 0}
a{color:var(--new)}
section{background:var(--card);border:1px solid var(--line);border-radius:8px;margin:14px 0;
padding:12px 16px}
.muted,.facts{color:var(--muted)}
.facts{margin:2px 0;overflow-wrap:anywhere}
.result{font-size:20px;font-weight:600;margin:4px 0 10px}
.result.ok{color:var(--ok)}.result.bad{color:var(--bad)}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(200px,1fr));gap:10px;margin:0}
.cards div{border:1px solid var(--line);border-radius:6px;padding:8px 10px}
.cards dt{font-size:12px;color:var(--muted)}
.cards dd{margin:2px 0 0;font-size:20px;font-weight:600;overflow-wrap:anywhere}
table{border-collapse:collapse;width:100%;margin:6px 0}
caption{text-align:left;color:var(--muted);font-size:13px;padding:2px 0}
th,td{border-bottom:1px solid var(--line);padding:4px 6px;text-align:left;vertical-align:top}
td.n,th.n{text-align:right;white-space:nowrap;font-variant-numeric:tabular-nums}
thead th.n{white-space:normal;width:7em}
th[scope=row]{font-weight:normal;overflow-wrap:anywhere}
td{overflow-wrap:anywhere}
td.verdict{min-width:16em;width:40%}
tr.whole .verdict{color:var(--ok)}
tr.missing .verdict,tr.unfinished .verdict{color:var(--bad)}
.verdict ul,.rows{margin:2px 0;padding-left:18px}
.rows li{overflow-wrap:anywhere}
.chart{width:100%;max-width:760px;height:auto;display:block;margin:8px 0}
.chart text{fill:var(--muted);font-size:11px}
.bar-new{fill:var(--new)}.bar-old{fill:var(--old)}
.gap-mark{fill:var(--gapbg);stroke:var(--gap);stroke-width:1}
.key{display:inline-block;width:11px;height:11px;border-radius:2px;vertical-align:-1px}
.key.new{background:var(--new)}.key.old{background:var(--old)}
.key.gap{background:var(--gapbg);border:1px solid var(--gap)}
table.months td{text-align:right;font-variant-numeric:tabular-nums;padding:2px 4px;font-size:12px}
table.months th[scope=row]{white-space:nowrap;overflow-wrap:normal}
#added table{max-width:640px}
table.months td.gap{background:var(--gapbg);color:var(--gap);font-weight:600}
.share{display:inline-block;height:10px;background:var(--old);border-radius:2px}
.group{border-top:1px solid var(--line);padding-top:6px;margin-top:8px}
.group h4{margin:0;font-size:14px;overflow-wrap:anywhere}
@media print{:root{--bg:#fff;--fg:#000;--muted:#444;--card:#fff;--line:#bbb;--new:#1d4ed8;
--old:#8a949e;--ok:#14532d;--bad:#991b1b;--gap:#9a3412;--gapbg:#fde7d4}
body{font-size:11pt}section{border:none;border-top:1px solid #999;border-radius:0;
padding:8px 0;break-inside:auto}h2,h3,h4{break-after:avoid}tr{break-inside:avoid}
a{color:inherit;text-decoration:none}header,main,footer{max-width:none;padding:0}}
)";

}  // namespace

// Every text from the tally or the summary passes through here before it joins the page; markup
// built around it, as in cover_name and verdict, is joined unescaped.
std::string esc(std::string_view text) {
  return html_escape(text);
}

// Only wording and links depend on this: a dry run's page says "would be" where a real run's says
// "is", and its added folders are not linked.
bool dry(const PageFacts& facts) {
  return facts.mode == RunMode::dry_run;
}

// The summary line that starts with `start`, whole; "" when there is none.
std::string line_starting(const PageFacts& facts, std::string_view start) {
  // The first line with the prefix wins. Callers pass the prefix with its separator, such as
  // "Result: " or "Skipped (", so a longer word that merely begins alike does not match. Callers
  // test the empty result with empty().
  for (const std::string& line : facts.summary)
    if (line.starts_with(start)) return line;
  return "";
}

// The text after "Label: " of a summary line.
std::string value_of(const std::string& line) {
  // Only the first ": " splits, so "Result: Finished" gives "Finished" and a value that itself
  // holds ": " stays whole; a line without the separator, or the empty string from line_starting,
  // comes back unchanged.
  std::size_t colon = line.find(": ");
  return colon == std::string::npos ? line : line.substr(colon + 2);
}

// The href is the bare name, a relative link to the file of that name in the page's own folder.
std::string csv_link(std::string_view name) {
  return "<a href=\"" + esc(name) + "\">" + esc(name) + "</a>";
}

// `path` (shown) below the folder `base` (shown): the names after it, or the whole path when it
// lies elsewhere.
std::string below(const std::string& base, const std::string& path) {
  // Both separators are tried, '/' first, so either style of path shortens, and base gets a
  // separator only when it lacks one. Example: base D:\Photos and path D:\Photos\2019\a.jpg: the
  // '/' prefix fails, the '\' prefix matches, and 2019\a.jpg is returned.
  for (char separator : {'/', '\\'}) {
    std::string prefix = base;
    if (prefix.empty() || prefix.back() != separator) prefix += separator;
    // The size test stops a path equal to the prefix from becoming ""; such a path falls through
    // and is returned whole.
    if (path.starts_with(prefix) && path.size() > prefix.size()) return path.substr(prefix.size());
  }
  return path;
}

// A folder of the source as the page names it: below the source, or in full when it lies
// elsewhere (a file kept by an earlier run from another source).
std::string source_folder_text(const RunTally& tally, const std::string& folder) {
  const std::string source = shown(tally.source());
  // Checked before below(), which would return the source folder's own path unchanged.
  if (folder == source) return "the source folder itself";
  return below(source, folder);
}

namespace {

void glance(std::string& out, const PageFacts& facts) {
  const std::string result = line_starting(facts, "Result: ");
  // Only this exact line counts as good; any other result, or no Result line at all, is drawn in
  // the bad colour.
  const bool good = result == "Result: Finished";
  out +=
      "<section id=\"glance\" aria-labelledby=\"glance-h\"><h2 id=\"glance-h\">The result at a "
      "glance</h2>";
  out += "<p class=\"result " + std::string(good ? "ok" : "bad") + "\">" + esc(result) + "</p>";
  out += "<dl class=\"cards\">";
  // The cards follow this list's order, not the summary's; a prefix with no line gives no card, so
  // the grid can hold fewer than seven.
  for (std::string_view start : {"Files checked: ", "Unique files ", "Exact duplicates skipped: ",
                                 "Space ", "Skipped (", "Problems (", "Possibly damaged ("}) {
    std::string line = line_starting(facts, start);
    if (line.empty()) continue;
    // The label is the text before ": ". When a line has none, substr(0, npos) and value_of both
    // give the whole line, so label and value repeat it.
    std::size_t colon = line.find(": ");
    out += "<div><dt>" + esc(line.substr(0, colon)) + "</dt><dd>" + esc(value_of(line)) +
           "</dd></div>";
  }
  out += "</dl></section>";
}

void whole_summary(std::string& out, const PageFacts& facts) {
  out +=
      "<section id=\"summary\" aria-labelledby=\"summary-h\"><h2 id=\"summary-h\">The summary "
      "(" +
      csv_link("summary.txt") + ")</h2>";
  for (const std::string& line : facts.summary)
    out += line.empty() ? "<p>&nbsp;</p>" : "<p class=\"facts\">" + esc(line) + "</p>";
  out += "</section>";
}

}  // namespace

std::string report_page(const RunTally& tally, const PageFacts& facts) {
  std::string out;
  out.reserve(64 * 1024);
  // The title carries the result's value, or nothing after the dash when the summary has no Result
  // line.
  out +=
      "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      // Nothing but the page itself: no script, no file or server asked for anything.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">"
      "<meta name=\"color-scheme\" content=\"light dark\">"
      "<title>Sortwell run report - " +
      esc(value_of(line_starting(facts, "Result: "))) + "</title><style>" + STYLE +
      "</style></head><body><header><h1>Sortwell run report</h1>";
  // Header facts are written in this fixed order, and each missing line is left out.
  for (std::string_view start :
       {"Mode: ", "Source: ", "Destination: ", "Started: ", "Ended: ", "Time taken: "}) {
    std::string line = line_starting(facts, start);
    if (!line.empty()) out += "<p class=\"facts\">" + esc(line) + "</p>";
  }
  out += "</header><main>";
  // Each writer opens and closes its own section at the end of out, so reordering these calls
  // reorders the page.
  glance(out, facts);
  coverage(out, tally, facts);
  timeline(out, tally, facts);
  duplicates(out, tally, facts);
  to_look_at(out, tally, facts);
  added(out, tally, facts);
  whole_summary(out, facts);
  out += "</main><footer><p class=\"muted\">The reports beside this page: ";
  bool first = true;
  for (const char* report : {"unique_files.csv", "duplicates.csv", "errors.csv", "skipped.csv",
                             "possibly_damaged.csv", "check_these_videos.csv", "summary.txt"}) {
    out += (first ? "" : ", ") + csv_link(report);
    first = false;
  }
  out += ".</p></footer></body></html>\n";
  return out;
}

void write_report_page(const fs::path& report_folder, const RunTally& tally,
                       const PageFacts& facts) {
  // The page is built in full before write_report_file is called, so an exception while building
  // leaves nothing written by this call.
  write_report_file(report_folder / REPORT_PAGE, report_page(tally, facts));
}

}  // namespace sortwell
