/*
 * Reads dates from Takeout JSON and ".xmp" sidecars. The reader form of takeout_date checks the
 * size, reads the whole JSON, parses it with parse_takeout and passes the facts to the facts form.
 * That form checks in order: valid JSON, a title naming the file, a timestamp present, the
 * timestamp plausible. The first check that fails gives the reason.
 */
#include "media/sidecar_dates.h"

#include <nlohmann/json.hpp>

#include <charconv>

#include "media/photo_dates.h"
#include "media/sidecars.h"
#include "media/video_info.h"

namespace sortwell {

namespace {

// A JSON integer is taken as is; a string must be read whole by from_chars. "1563099753" gives
// 1563099753, while "15s", "+15", " 15", "" and a value past int64 all give absent.
std::optional<std::int64_t> timestamp_of(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

}  // namespace

std::optional<TakeoutFacts> parse_takeout(std::string_view text) {
  // No exceptions: a text that is not JSON comes back "discarded".
  nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  // A top-level array or number gives absent, the same as bad syntax, so the caller reports it as
  // "not valid JSON".
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  TakeoutFacts facts;
  if (auto title = document.find("title"); title != document.end() && title->is_string())
    facts.title = title->get<std::string>();
  if (auto taken = document.find("photoTakenTime"); taken != document.end() && taken->is_object())
    if (auto stamp = taken->find("timestamp"); stamp != taken->end())
      facts.taken = timestamp_of(*stamp);
  return facts;
}

SidecarDate takeout_date(const FileReader& json, std::string_view media_name) {
  // The size is checked before the whole file is read into memory; a file of exactly
  // TAKEOUT_MAX_BYTES is still read.
  if (json.size() > TAKEOUT_MAX_BYTES) return {std::nullopt, TAKEOUT_TOO_LARGE};
  Bytes bytes = json.read(0, json.size());
  return takeout_date(parse_takeout(text_of(bytes)), media_name);
}

SidecarDate takeout_date(const std::optional<TakeoutFacts>& facts, std::string_view media_name) {
  if (!facts) return {std::nullopt, "not valid JSON"};
  // A title that is absent or not a string skips this check; because it runs before the timestamp
  // check, a JSON about another file is reported as such even when it has no timestamp.
  if (facts->title && !takeout_title_names(*facts->title, media_name))
    return {std::nullopt, "names another file (\"" + *facts->title + "\")"};
  if (!facts->taken) return {std::nullopt, "no photoTakenTime"};
  std::optional<Date> date = from_timestamp(static_cast<double>(*facts->taken));
  if (!date) return {std::nullopt, "photoTakenTime is not a plausible date"};
  return {date, ""};
}

SidecarDate xmp_sidecar_date(const FileReader& xmp) {
  Bytes head = xmp.read_up_to(0, XMP_SIDECAR_HEAD);
  if (std::optional<FoundDate> found = xmp_date(head)) return {found->date, ""};
  return {std::nullopt, "no date property"};
}

}  // namespace sortwell
