#include "media/sidecars.h"

#include <algorithm>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>

#include "base/names.h"
#include "base/unicode.h"

namespace sortwell {

namespace {

// Raw files: an ".xmp" named after a stem belongs to one of these before any other file.
constexpr std::string_view RAW_EXTENSIONS[] = {".arw", ".cr2", ".cr3", ".crw", ".dng",
                                               ".mrw", ".nef", ".nrw", ".orf", ".pef",
                                               ".raf", ".rw2", ".srw", ".x3f"};

// The word a Takeout export puts after an edited copy's stem, in the account's language.
constexpr std::string_view EDITED_WORDS[] = {
    "-edited",       "-bearbeitet", "-modifié",  "-editado",  "-modificato", "-bewerkt",
    "-redigerad",    "-redigeret",  "-redigert", "-muokattu", "-edytowane",  "-upraveno",
    "-szerkesztett", "-編集済み",   "-편집됨",   "-已编辑"};

// The export cuts a media file's name to about 47 characters before its extension; a stem at
// least this long may be such a cut.
constexpr std::size_t TAKEOUT_CUT_STEM = 40;

constexpr std::string_view SUPPLEMENTAL = "supplemental-metadata";
constexpr std::string_view JSON_ENDING = ".json";
constexpr std::string_view XMP_ENDING = ".xmp";

bool is_media(std::string_view name) {
  Category category = category_of(name);
  return category == Category::photos || category == Category::videos;
}

bool is_raw(std::string_view name) {
  std::string extension = lower_ascii(extension_of(name));
  return std::find(std::begin(RAW_EXTENSIONS), std::end(RAW_EXTENSIONS), extension) !=
         std::end(RAW_EXTENSIONS);
}

bool ends_with_folded(std::string_view text, std::string_view ending) {
  return lower_ascii(text).ends_with(ending);
}

// Characters (code points) of UTF-8 text; bytes that are not UTF-8 count one each.
std::size_t characters(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// The first `count` characters.
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
      return std::string(text.substr(0, i));
  }
  return std::string(text);
}

// "IMG_1(2)" gives "IMG_1" and "2"; a text without a bracketed number at its end, itself and "".
std::pair<std::string, std::string> without_number(std::string_view text) {
  if (!text.ends_with(')')) return {std::string(text), ""};
  std::size_t open = text.rfind('(');
  if (open == std::string_view::npos || open + 2 >= text.size()) return {std::string(text), ""};
  std::string_view digits = text.substr(open + 1, text.size() - open - 2);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return {std::string(text), ""};
  return {std::string(text.substr(0, open)), std::string(digits)};
}

// The stem without the export's word for "edited", or absent when it has none.
std::optional<std::string> unedited_stem(std::string_view stem) {
  std::string folded = fold_case(stem);
  for (std::string_view word : EDITED_WORDS) {
    std::string folded_word = fold_case(word);
    if (folded.size() > folded_word.size() && folded.ends_with(folded_word) &&
        stem.size() > word.size())
      return std::string(stem.substr(0, stem.size() - word.size()));
  }
  return std::nullopt;
}

// A media name as the export thinks of it: the name it had before "(1)" was added, and the number.
struct ExportName {
  std::string name;
  std::string number;
};

ExportName export_name(std::string_view media_name) {
  std::string extension = extension_of(media_name);
  auto [stem, number] = without_number(stem_of(media_name));
  return {stem + extension, number};
}

// What a JSON's name says of its media file: a media name (or the start of one, when the name
// was cut) and the "(n)" number.
struct JsonClaim {
  std::string folded_base;
  std::string number;
  bool cut;  // `folded_base` may be only the start of the media name
};

std::vector<JsonClaim> json_claims(std::string_view json_name) {
  std::vector<JsonClaim> claims;
  std::string_view base = json_name.substr(0, json_name.size() - JSON_ENDING.size());
  auto [unnumbered, number] = without_number(base);
  bool at_limit = characters(json_name) == TAKEOUT_NAME_LIMIT;
  claims.push_back({fold_case(unnumbered), number, at_limit});
  std::size_t dot = unnumbered.rfind('.');
  if (dot != std::string::npos && dot + 1 < unnumbered.size() && dot > 0) {
    std::string tail = lower_ascii(std::string_view(unnumbered).substr(dot + 1));
    if (SUPPLEMENTAL.starts_with(tail))
      claims.push_back({fold_case(std::string_view(unnumbered).substr(0, dot)), number, false});
  }
  return claims;
}

// What `sidecar_name` (less its "(n)") adds to `media_name`; for an ".xmp" named after the
// stem, what it adds to the stem; else `fallback` after the media file's extension (a JSON
// whose name was cut).
std::string ending_for(std::string_view sidecar_name, std::string_view media_name,
                       std::string_view fallback) {
  std::string extension = extension_of(media_name);
  if (sidecar_name.size() > media_name.size() &&
      fold_case(sidecar_name.substr(0, media_name.size())) == fold_case(media_name))
    return extension + std::string(sidecar_name.substr(media_name.size()));
  std::string stem = stem_of(media_name);
  if (fallback == XMP_ENDING && !stem.empty() && sidecar_name.size() > stem.size() &&
      fold_case(sidecar_name.substr(0, stem.size())) == fold_case(stem) &&
      sidecar_name[stem.size()] == '.')
    return std::string(sidecar_name.substr(stem.size()));
  return extension + std::string(fallback);
}

// The JSON's name without the export's "(n)" before ".json".
std::string json_without_number(std::string_view json_name) {
  std::string_view base = json_name.substr(0, json_name.size() - JSON_ENDING.size());
  return without_number(base).first + std::string(json_name.substr(base.size()));
}

}  // namespace

std::map<std::string, MediaSidecars> find_sidecars(
    const std::vector<std::string>& names, const std::map<std::string, std::string>& live_pairs) {
  std::map<std::string, MediaSidecars> found;

  // The JSON files by what their names claim.
  using Key = std::tuple<std::string, std::string>;  // folded base, number
  std::map<Key, std::vector<std::string>> exact;
  std::map<std::tuple<std::size_t, std::string, std::string>, std::vector<std::string>> cut;
  std::set<std::size_t> cut_lengths;
  for (const auto& name : names) {
    if (!ends_with_folded(name, JSON_ENDING) || name.size() == JSON_ENDING.size()) continue;
    for (const JsonClaim& claim : json_claims(name)) {
      exact[{claim.folded_base, claim.number}].push_back(name);
      if (claim.cut) {
        std::size_t length = characters(claim.folded_base);
        cut[{length, claim.folded_base, claim.number}].push_back(name);
        cut_lengths.insert(length);
      }
    }
  }

  // A media file's own JSON files: those its name (as the export knew it) claims.
  auto own_json = [&](std::string_view media_name) {
    std::vector<std::string> own;
    auto add = [&](const std::vector<std::string>& more) {
      for (const auto& json : more)
        if (std::find(own.begin(), own.end(), json) == own.end()) own.push_back(json);
    };
    auto look = [&](const std::string& name, const std::string& number) {
      std::string folded = fold_case(name);
      if (auto it = exact.find({folded, number}); it != exact.end()) add(it->second);
      for (std::size_t length : cut_lengths) {
        std::string start = fold_case(first_characters(name, length));
        if (auto it = cut.find({length, start, number}); it != cut.end()) add(it->second);
      }
    };
    ExportName as_exported = export_name(media_name);
    look(as_exported.name, as_exported.number);
    if (!as_exported.number.empty()) look(std::string(media_name), "");
    return own;
  };

  std::set<std::string> clips;
  for (const auto& [photo, clip] : live_pairs) clips.insert(clip);
  std::unordered_map<std::string, std::vector<std::string>> by_stem;  // folded stem: names
  for (const auto& name : names)
    if (is_media(name) || is_raw(name)) by_stem[fold_case(stem_of(name))].push_back(name);
  std::unordered_map<std::string, std::string> by_name;  // folded name: name
  for (const auto& name : names)
    if (is_media(name) || is_raw(name)) by_name.emplace(fold_case(name), name);

  // Takeout JSON: each travels with the first file that claims it as its own; one that only
  // edited copies share travels with the first of them.
  std::map<std::string, std::string> travels_with;  // JSON name: media name
  std::vector<std::pair<std::string, std::string>> shared;
  for (const auto& name : names) {
    if (!is_media(name)) continue;
    std::vector<std::string> own = own_json(name);
    for (const auto& json : own) travels_with.emplace(json, name);
    std::vector<std::string> all = own;
    ExportName as_exported = export_name(name);
    if (auto stem = unedited_stem(stem_of(as_exported.name))) {
      std::string original = *stem + extension_of(as_exported.name);
      for (const auto& json : own_json(original))
        if (std::find(all.begin(), all.end(), json) == all.end()) {
          all.push_back(json);
          shared.emplace_back(json, name);
        }
    }
    if (!all.empty()) found[name].takeout = std::move(all);
  }
  for (const auto& [json, media] : shared) travels_with.emplace(json, media);

  // XMP: the whole name first, then the stem.
  for (const auto& name : names) {
    if (!ends_with_folded(name, XMP_ENDING) || name.size() == XMP_ENDING.size()) continue;
    std::string base = name.substr(0, name.size() - XMP_ENDING.size());
    std::optional<std::string> owner;
    if (auto it = by_name.find(fold_case(base)); it != by_name.end() && is_media(it->second)) {
      owner = it->second;
    } else if (auto group = by_stem.find(fold_case(base)); group != by_stem.end()) {
      std::vector<std::string> candidates;
      for (const auto& candidate : group->second)
        if (!clips.count(candidate)) candidates.push_back(candidate);
      auto raw = std::find_if(candidates.begin(), candidates.end(),
                              [](const std::string& n) { return is_raw(n); });
      if (raw != candidates.end())
        owner = *raw;
      else if (candidates.size() == 1)
        owner = candidates.front();
    }
    if (!owner) continue;
    MediaSidecars& sidecars = found[*owner];
    sidecars.xmp.push_back(name);
    sidecars.travel.push_back(
        Sidecar{name, SidecarKind::xmp, ending_for(name, *owner, XMP_ENDING)});
  }

  for (const auto& [json, media] : travels_with) {
    std::string plain = json_without_number(json);
    found[media].travel.push_back(Sidecar{json, SidecarKind::takeout,
                                          ending_for(plain, export_name(media).name, JSON_ENDING)});
  }
  for (auto& [media, sidecars] : found)
    std::sort(sidecars.travel.begin(), sidecars.travel.end(),
              [](const Sidecar& a, const Sidecar& b) { return a.name < b.name; });
  return found;
}

bool takeout_title_names(std::string_view title, std::string_view media_name) {
  std::string folded_title = fold_case(title);
  if (folded_title.empty()) return false;
  ExportName as_exported = export_name(media_name);
  std::vector<std::string> forms = {std::string(media_name), as_exported.name};
  if (auto stem = unedited_stem(stem_of(as_exported.name)))
    forms.push_back(*stem + extension_of(as_exported.name));
  for (const auto& form : forms) {
    std::string folded = fold_case(form);
    if (folded == folded_title) return true;
    // The export cuts long names: the stem a start of the title's stem, the extension kept.
    // Only a long stem can be a cut one ("IMG_7.JPG" is not "IMG_70.JPG" cut short).
    std::string stem = fold_case(stem_of(form));
    if (characters(stem) >= TAKEOUT_CUT_STEM &&
        fold_case(extension_of(form)) == fold_case(extension_of(title)) &&
        fold_case(stem_of(title)).starts_with(stem))
      return true;
  }
  return false;
}

}  // namespace sortwell
