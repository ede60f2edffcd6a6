// Times `count_source` against `find SOURCE -type f -printf '%s\n'` over the same tree of
// 100,000 files in 5,000 folders (both read every entry's size), with warm caches, and prints
// the ratio of their median times. The tree is made in a temp folder and removed afterwards.
//
//   count_source_bench            build the tree, time both, print the ratios
//   count_source_bench --count D  count D once and print "files bytes" (the timed child)
#include "timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "source/source_filter.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int TOP_FOLDERS = 50;
constexpr int SUBFOLDERS = 99;  // per top folder: 50 + 50 * 99 = 5,000 folders
constexpr int FILES_PER_FOLDER = 20;
constexpr int ROUNDS = 7;

using sortwell::bench::median;
using sortwell::bench::seconds_of;

// One file: its size set without writing data, so the tree is quick to make.
void make_file(const fs::path& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

void make_tree(const fs::path& root) {
  char name[64];
  int made = 0;
  auto fill = [&](const fs::path& folder) {
    fs::create_directory(folder);
    for (int i = 0; i < FILES_PER_FOLDER; ++i, ++made) {
      std::snprintf(name, sizeof name, i % 5 == 0 ? "Été %05d.jpg" : "IMG_%05d.JPG", made);
      make_file(folder / name, 1000 + made % 5000);
    }
  };
  fs::create_directory(root);
  for (int t = 0; t < TOP_FOLDERS; ++t) {
    std::snprintf(name, sizeof name, t % 7 == 0 ? "Photos %02d ÄÖÜ" : "Folder %02d", t);
    fs::path top = root / name;
    fill(top);
    for (int s = 0; s < SUBFOLDERS; ++s) {
      std::snprintf(name, sizeof name, s % 10 == 0 ? "STRASSE %03d" : "Sub %03d", s);
      fill(top / name);
    }
  }
}

// Runs a program with its standard output thrown away and waits for it.
void run_quietly(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::atomic<bool> stop{false};
  if (argc == 3 && std::string(argv[1]) == "--count") {
    auto [files, bytes] = sortwell::count_source(argv[2], stop, nullptr);
    std::printf("%llu %llu\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(bytes));
    return 0;
  }

  std::string pattern = (fs::temp_directory_path() / "sortwell-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path temp = pattern;
  fs::path tree = temp / "source";
  std::printf("Making %d files in %d folders...\n",
              TOP_FOLDERS * (SUBFOLDERS + 1) * FILES_PER_FOLDER, TOP_FOLDERS * (SUBFOLDERS + 1));
  make_tree(tree);

  std::string self = fs::read_symlink("/proc/self/exe");
  std::vector<std::string> find_args = {"find", tree.string(), "-type", "f", "-printf", "%s\n"};
  std::vector<std::string> self_args = {self, "--count", tree.string()};
  std::pair<std::uint64_t, std::uint64_t> counted;
  // Warm the caches for all three, then alternate so that drift hits each alike.
  run_quietly(find_args);
  run_quietly(self_args);
  counted = sortwell::count_source(tree, stop, nullptr);
  std::vector<double> find_times, count_times, process_times;
  for (int round = 0; round < ROUNDS; ++round) {
    find_times.push_back(seconds_of([&] { run_quietly(find_args); }));
    count_times.push_back(
        seconds_of([&] { counted = sortwell::count_source(tree, stop, nullptr); }));
    process_times.push_back(seconds_of([&] { run_quietly(self_args); }));
  }
  double find_s = median(find_times), count_s = median(count_times),
         process_s = median(process_times);
  std::printf("count_source counted %llu files, %llu bytes\n",
              static_cast<unsigned long long>(counted.first),
              static_cast<unsigned long long>(counted.second));
  std::printf("find -type f -printf '%%s\\n'      %8.1f ms (median of %d)\n", find_s * 1000,
              ROUNDS);
  std::printf("count_source, in this process    %8.1f ms  ratio %.2f\n", count_s * 1000,
              count_s / find_s);
  std::printf("count_source, as its own process %8.1f ms  ratio %.2f\n", process_s * 1000,
              process_s / find_s);

  std::error_code ignored;
  fs::remove_all(temp, ignored);
  return 0;
}
