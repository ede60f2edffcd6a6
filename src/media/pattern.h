// Regular expressions through PCRE2, the one wrapper the readers use. A Pattern is compiled
// once (the tables hold them as function-local statics) and is then read-only, so one Pattern
// may be matched on several threads at once.
// Text mode: UTF and UCP, so that \d, \s and case-insensitivity are Unicode's; a subject that is
// not valid UTF-8 is still searched, its invalid bytes simply never match. Bytes mode: the
// subject is searched as plain bytes (XMP packets inside binary files).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace sortwell {

struct Match {
  std::vector<std::optional<std::string_view>> groups;  // 0 is the whole match; absent: no part
  std::size_t start = 0;                                // where the match begins
  std::size_t end = 0;                                  // one past the match
};

class Pattern {
 public:
  enum class Mode { text, bytes };
  enum class Anchor { no, at_start };

  // Throws std::logic_error for a pattern that does not compile (a bug in our own table).
  explicit Pattern(std::string_view source, Mode mode = Mode::text, bool dollar_end_only = false);

  // The first match starting at or after `start`, or absent.
  std::optional<Match> match(std::string_view subject, std::size_t start = 0,
                             Anchor anchor = Anchor::no) const;
  // The first match as it stands in the subject, or absent.
  std::optional<std::string_view> find(std::string_view subject) const;
  bool matches(std::string_view subject) const { return find(subject).has_value(); }

 private:
  struct Free {
    void operator()(pcre2_real_code_8* code) const;
  };
  std::unique_ptr<pcre2_real_code_8, Free> code_;
};

}  // namespace sortwell
