// How often the copy run's date reading (read_head, sniff, media_info) agrees with exiftool over
// every file of the real-media corpus, by exiftool's FileType. Run it before and after a change
// to the readers and compare the two tables.
//
//   corpus_dates [CORPUS]   (default: the corpus beside the repository)
//
// exiftool's date of a file is the first plausible one of the tags below, in the order the
// readers take theirs (EXIF before XMP; the Apple key before the movie header). Times run in UTC,
// so a movie header's UTC time reads alike on both sides. A file "agrees" when both give the
// same date or both give none; "dated" counts the agreeing files that have a date.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/dates.h"
#include "media/formats.h"
#include "platform/file.h"

namespace fs = std::filesystem;
using namespace sortwell;

namespace {

constexpr const char* TAGS[] = {
    "EXIF:DateTimeOriginal",
    "EXIF:CreateDate",
    "XMP:DateTimeOriginal",
    "XMP-photoshop:DateCreated",
    "XMP:CreateDate",
    "Keys:CreationDate",
    "QuickTime:CreateDate",
    "RIFF:DateTimeOriginal",
    "ASF:CreationDate",
    "CanonRaw:DateTimeOriginal",
    "SigmaRaw:DateTimeOriginal",
    "DV:DateTimeOriginal",
    "H264:DateTimeOriginal",
};

std::string output_of(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
  if (!pipe) return "";
  std::string out;
  char buffer[65536];
  while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe.get()))
    out.append(buffer, got);
  return out;
}

std::string shown(const std::optional<Date>& date) {
  return date ? format_date(*date) : "-";
}

struct Tally {
  int files = 0, agree = 0, dated = 0, theirs = 0;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  fs::path corpus = argc > 1 ? fs::path(argv[1]) : fs::path(SORTWELL_CORPUS);
  std::string command = "cd '" + corpus.string() +
                        "' && exiftool -api largefilesupport=1 -ext '*' -r -T -f -FilePath "
                        "-FileType";
  for (const char* tag : TAGS) command += std::string(" -") + tag;
  command += " files 2>/dev/null";
  std::istringstream table(output_of(command));

  std::map<std::string, Tally> by_type;
  Tally all;
  bool verbose = std::getenv("CORPUS_DATES_VERBOSE") != nullptr;
  for (std::string line; std::getline(table, line);) {
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    if (cells.size() != 2 + std::size(TAGS)) continue;
    std::optional<Date> theirs;
    for (std::size_t i = 2; i < cells.size() && !theirs; ++i)
      if (cells[i] != "-") theirs = text_date(cells[i]);

    std::optional<Date> ours;
    try {
      File file = File::open(cells[0]);
      FileReader reader(file);
      Sniffed sniffed = sniff(read_head(reader), file.status().size);
      ours = media_info(reader, sniffed.format).date;
    } catch (const std::exception&) {
    }
    std::string type = cells[1] == "-" ? "(unknown)" : cells[1];
    for (Tally* t : {&by_type[type], &all}) {
      ++t->files;
      t->theirs += theirs.has_value();
      t->agree += ours == theirs;
      t->dated += ours && ours == theirs;
    }
    if (verbose && ours != theirs)
      std::printf("%s\tours %s\texiftool %s\n", cells[0].c_str(), shown(ours).c_str(),
                  shown(theirs).c_str());
  }
  std::printf("%-16s %6s %9s %7s %6s\n", "FileType", "files", "exiftool", "agree", "dated");
  for (const auto& [type, t] : by_type)
    std::printf("%-16s %6d %9d %7d %6d\n", type.c_str(), t.files, t.theirs, t.agree, t.dated);
  std::printf("%-16s %6d %9d %7d %6d\n", "all", all.files, all.theirs, all.agree, all.dated);
  return 0;
}
