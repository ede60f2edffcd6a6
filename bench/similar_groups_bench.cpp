// Grouping at scale: 1,000,000 random difference hashes with 1,000 planted near pairs (1 to 4
// bits apart). Prints the time `similar_groups` takes (the goal is under 10 seconds) and how
// many planted pairs share a group (the goal is all of them).
// Usage: similar_groups_bench [hashes] [pairs] (defaults 1000000 1000).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "timing.h"
#include "tools/similar_photos.h"

using namespace sortwell;

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
  const std::size_t pairs = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1'000;
  std::mt19937_64 random(20240515);
  std::vector<std::uint64_t> looks(count);
  for (auto& look : looks) look = random();

  // Each pair: a position's hash copied to another position with 1 to 4 bits turned.
  std::vector<std::size_t> positions(count);
  for (std::size_t i = 0; i < count; ++i) positions[i] = i;
  std::shuffle(positions.begin(), positions.end(), random);
  std::vector<std::pair<std::size_t, std::size_t>> planted;
  for (std::size_t p = 0; p < pairs; ++p) {
    std::size_t from = positions[2 * p], to = positions[2 * p + 1];
    std::uint64_t hash = looks[from];
    int flips = 1 + static_cast<int>(random() % 4);
    std::vector<int> bits(64);
    for (int b = 0; b < 64; ++b) bits[b] = b;
    std::shuffle(bits.begin(), bits.end(), random);
    for (int f = 0; f < flips; ++f) hash ^= std::uint64_t{1} << bits[f];
    looks[to] = hash;
    planted.emplace_back(from, to);
  }

  std::vector<Group> groups;
  std::vector<double> rounds;
  for (int round = 0; round < 3; ++round)
    rounds.push_back(bench::seconds_of([&] { groups = similar_groups(looks); }));

  std::vector<std::size_t> group_of(count, SIZE_MAX);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t position : groups[g]) group_of[position] = g;
  std::size_t found = 0;
  for (auto [a, b] : planted) found += group_of[a] != SIZE_MAX && group_of[a] == group_of[b];
  std::size_t grouped = 0;
  for (const Group& group : groups) grouped += group.size();

  std::printf("similar_groups over %zu hashes, %zu planted pairs\n", count, pairs);
  std::printf("  time (median of 3):      %.2f s   (goal: under 10 s)\n", bench::median(rounds));
  std::printf("  planted pairs found:     %zu of %zu   (goal: all)\n", found, pairs);
  std::printf("  groups: %zu, photos in them: %zu (beyond the planted: %zu chance pairs)\n",
              groups.size(), grouped, groups.size() - found);
  return found == pairs ? 0 : 1;
}
