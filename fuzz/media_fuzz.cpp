// libFuzzer target for the photo side of the media readers: the input is a whole file, fed to
// `sniff` (its first 512 bytes) and `extension_names_contents`, to the text date parsers, to
// `xmp_date`, to every photo date reader (raw formats and JPEG XL included) through a
// FileReader over memory, and to the sidecar readers (a Takeout JSON, an .xmp).
//
// MEDIA_FUZZ_READER=<mode> in the environment limits a run to one of MODES (scripts/fuzz.sh
// runs each for a while); unset, every input goes through all of them, which is what a replay
// of seeds and corpus files wants.
//
// Beyond the sanitizers, two things are checked: a reader fails only with the FileReader's own
// two errors (the sidecar readers never fail), and every date it gives is a real date from
// EARLIEST_YEAR on.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "media/dates.h"
#include "media/file_reader.h"
#include "media/formats.h"
#include "media/photo_dates.h"
#include "media/sidecar_dates.h"

namespace {

using namespace sortwell;

using Reader = std::optional<FoundDate> (*)(const FileReader&);

struct Mode {
  const char* name;
  Reader reader;  // null for the modes that are not FileReader readers
};

constexpr Mode MODES[] = {
    {"sniff", nullptr},   {"dates", nullptr}, {"xmp", nullptr},     {"tiff", &tiff_file_date},
    {"jpeg", &jpeg_date}, {"png", &png_date}, {"webp", &webp_date}, {"heif", &heif_date},
    {"avis", &avis_date}, {"cr3", &cr3_date}, {"jxl", &jxl_date},   {"raf", &raf_date},
    {"mrw", &mrw_date},   {"x3f", &x3f_date}, {"crw", &crw_date},   {"sidecar", nullptr},
};

const char* only = nullptr;

bool wanted(const char* name) {
  return !only || std::strcmp(only, name) == 0;
}

void check(const std::optional<Date>& date) {
  if (date && (!is_real_date(*date) || date->year < EARLIEST_YEAR)) __builtin_trap();
}
void check(const std::optional<FoundDate>& found) {
  if (found) check(found->date);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  only = std::getenv("MEDIA_FUZZ_READER");
  if (only) {
    bool known = false;
    for (const Mode& mode : MODES) known = known || std::strcmp(mode.name, only) == 0;
    if (!known) {
      std::fprintf(stderr, "MEDIA_FUZZ_READER=%s is not a mode of media_fuzz\n", only);
      std::exit(2);
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (wanted("sniff")) {
    Sniffed sniffed = sniff(bytes.substr(0, 512), size);
    if (sniffed.format && !sniffed.category) __builtin_trap();
    // A file named with its own usual extension is always named for its contents.
    if (sniffed.category && sniffed.extension && !sniffed.extension->empty() &&
        !extension_names_contents("file" + *sniffed.extension, sniffed))
      __builtin_trap();
  }
  if (wanted("dates")) {
    check(text_date(bytes));
    check(filename_date(bytes));
  }
  if (wanted("xmp")) check(xmp_date(Bytes(data, data + size)));
  FileReader reader(bytes);
  if (wanted("sidecar")) {
    check(takeout_date(reader, "IMG_1.JPG").date);
    check(xmp_sidecar_date(reader).date);
  }
  for (const Mode& mode : MODES) {
    if (!mode.reader || !wanted(mode.name)) continue;
    try {
      check(mode.reader(reader));
    } catch (const ReadOutsideFile&) {
    } catch (const ShortRead&) {
    }
  }
  return 0;
}
