// The real-media corpus: camera, phone and muxer files kept beside the repository (in
// ../shared/corpus, or where SORTWELL_CORPUS was set at configure time, or where the
// environment's SORTWELL_CORPUS says when the tests run), too big to live in it.
// A test that reads it has "Corpus" in its name, which gives it the ctest label `corpus`
// (`ctest -LE corpus` runs the rest), and begins with SORTWELL_NEED_CORPUS(): without the
// folder it is skipped with one line that names where it looked.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace sortwell::testing {

inline const std::filesystem::path& corpus() {
  static const std::filesystem::path folder = [] {
    const char* given = std::getenv("SORTWELL_CORPUS");
    return std::filesystem::path(given && *given ? given : SORTWELL_CORPUS);
  }();
  return folder;
}

// Empty when the running test may read the corpus; otherwise why not, for the macro below.
inline std::string corpus_refusal() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // The label comes from the name alone: a corpus test named otherwise would go unlabelled.
  if (name.find("Corpus") == std::string::npos)
    return name + " reads the corpus but has no \"Corpus\" in its name";
  return "";
}

}  // namespace sortwell::testing

// Fails a test that reads the corpus without saying so in its name; skips it where the corpus
// is not.
#define SORTWELL_NEED_CORPUS()                                                           \
  do {                                                                                   \
    if (std::string why = ::sortwell::testing::corpus_refusal(); !why.empty())           \
      FAIL() << why;                                                                     \
    if (!std::filesystem::exists(::sortwell::testing::corpus()))                         \
      GTEST_SKIP() << "no corpus at " << ::sortwell::testing::corpus().string();         \
  } while (false)
