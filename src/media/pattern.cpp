/*
 * Compiles a pattern once with 8-bit PCRE2 and keeps it in code_, which is freed through Free.
 * Each match call builds its own match data sized from that pattern, so calls only read code_.
 * find and matches go through match and use group 0.
 */
#include "media/pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <new>
#include <stdexcept>
#include <string>

namespace sortwell {

void Pattern::Free::operator()(pcre2_real_code_8* code) const {
  pcre2_code_free(code);
}

Pattern::Pattern(std::string_view source, Mode mode, bool dollar_end_only) {
  // Text mode turns on UTF, UCP and MATCH_INVALID_UTF; bytes mode passes no options.
  std::uint32_t options = mode == Mode::text ? PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF : 0;
  if (dollar_end_only) options |= PCRE2_DOLLAR_ENDONLY;
  int error = 0;
  PCRE2_SIZE at = 0;
  code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options,
                            &error, &at, nullptr));
  // pcre2_compile gives null when the source does not compile.
  if (!code_) throw std::logic_error("Bad pattern: " + std::string(source));
}

std::optional<Match> Pattern::match(std::string_view subject, std::size_t start,
                                    Anchor anchor) const {
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
      pcre2_match_data_create_from_pattern(code_.get(), nullptr), &pcre2_match_data_free);
  if (!data) throw std::bad_alloc();
  int found =
      pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                  anchor == Anchor::at_start ? PCRE2_ANCHORED : 0, data.get(), nullptr);
  // No match, or one of the engine's limits: either way nothing was found.
  if (found <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  Match result;
  result.start = ovector[0];
  result.end = ovector[1];
  // pcre2_match returns one more than the highest group set, so a group gets a value only below
  // that count and when its pair is not PCRE2_UNSET. For example, found 2 with three pairs leaves
  // group 2 absent.
  result.groups.resize(pcre2_get_ovector_count(data.get()));
  for (std::size_t i = 0; i < result.groups.size(); ++i)
    if (i < static_cast<std::size_t>(found) && ovector[2 * i] != PCRE2_UNSET)
      result.groups[i] = subject.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
  return result;
}

std::optional<std::string_view> Pattern::find(std::string_view subject) const {
  // A positive result always sets pair 0, so groups[0] holds the whole match.
  if (auto found = match(subject)) return found->groups[0];
  return std::nullopt;
}

}  // namespace sortwell
