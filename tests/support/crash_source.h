// The source that the tests which break copy runs on purpose (a kill, a power cut) copy from:
// real camera and phone files from the corpus, some of them twice, some photos with an editor's
// sidecar, so that a run can be broken between a file and its copy, its duplicate or its
// sidecar.
#pragma once

#include <cstddef>
#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace sortwell::testing {

// Lays out `files` corpus files (a random choice) in `source`, the first `duplicates` of them
// twice. Gives the SHA-256 of every file in it: what must be kept, once each.
std::set<std::string> make_crash_source(const std::filesystem::path& corpus_files,
                                        const std::filesystem::path& source, std::size_t files,
                                        std::size_t duplicates, std::mt19937& random);

}  // namespace sortwell::testing
