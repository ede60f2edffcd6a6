// Hashes and groups: the pure half of the similar-photo finder.
#include <bit>
#include <cinttypes>
#include <cstdio>

#include "tools/similar_photos.h"

namespace sortwell {

namespace {

// The five bit fields of a hash, lowest bit and width. Two hashes at most 4 bits apart differ
// in at most 4 fields, so they agree entirely in at least one and share its bucket.
struct Field {
  int shift;
  int bits;
};
constexpr Field FIELDS[] = {{0, 13}, {13, 13}, {26, 13}, {39, 13}, {52, 12}};
constexpr std::size_t FIELD_VALUES = std::size_t{1} << 13;

// A disjoint-set forest over positions: find with path halving, join by hanging the second
// root under the first.
class Forest {
 public:
  explicit Forest(std::size_t n) : parent_(n) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
  }
  std::size_t root(std::size_t i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void join(std::size_t first, std::size_t second) {
    std::size_t a = root(first), b = root(second);
    if (a != b) parent_[b] = a;
  }

 private:
  std::vector<std::size_t> parent_;
};

}  // namespace

std::string dhash_text(std::uint64_t dhash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, dhash);
  return text;
}

std::optional<std::uint64_t> dhash_from_text(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

bool too_plain(std::uint64_t dhash) {
  int ones = std::popcount(dhash);
  return ones <= 3 || ones >= 61;
}

std::vector<Group> similar_groups(const std::vector<std::uint64_t>& looks, int limit) {
  const std::size_t n = looks.size();
  Forest forest(n);

  // Buckets by (field, value), kept in the order they were first made.
  std::vector<std::vector<std::size_t>> buckets(std::size(FIELDS) * FIELD_VALUES);
  std::vector<std::size_t> made;
  for (std::size_t position = 0; position < n; ++position) {
    for (std::size_t field = 0; field < std::size(FIELDS); ++field) {
      std::uint64_t mask = (std::uint64_t{1} << FIELDS[field].bits) - 1;
      std::size_t value = static_cast<std::size_t>(looks[position] >> FIELDS[field].shift & mask);
      std::size_t bucket = field * FIELD_VALUES + value;
      if (buckets[bucket].empty()) made.push_back(bucket);
      buckets[bucket].push_back(position);
    }
  }

  for (std::size_t bucket : made) {
    const std::vector<std::size_t>& members = buckets[bucket];
    if (members.size() < 2 || members.size() > MAX_BUCKET) continue;
    for (std::size_t i = 0; i < members.size(); ++i)
      for (std::size_t j = i + 1; j < members.size(); ++j)
        if (std::popcount(looks[members[i]] ^ looks[members[j]]) <= limit)
          forest.join(members[i], members[j]);
  }

  // Groups in the order their roots are first met walking the positions upwards; a root of
  // one member makes none.
  std::vector<std::size_t> root_of(n), count(n, 0);
  for (std::size_t position = 0; position < n; ++position)
    ++count[root_of[position] = forest.root(position)];
  std::vector<Group> groups;
  std::vector<std::size_t> group_of_root(n, n);
  for (std::size_t position = 0; position < n; ++position) {
    std::size_t root = root_of[position];
    if (count[root] < 2) continue;
    if (group_of_root[root] == n) {
      group_of_root[root] = groups.size();
      groups.emplace_back().reserve(count[root]);
    }
    groups[group_of_root[root]].push_back(position);
  }
  return groups;
}

}  // namespace sortwell
