// `sortwell_usage FOLDER`: writes the manual page (FOLDER/sortwell.1) and the bash completion
// (FOLDER/sortwell.bash) from the command table, at build time, for installing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "usage.h"

namespace {

bool write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (out) return true;
  std::fprintf(stderr, "Cannot write %s\n", path.string().c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: sortwell_usage FOLDER\n");
    return 2;
  }
  std::filesystem::path folder = argv[1];
  bool written = write(folder / "sortwell.1", sortwell::cli::manual_page()) &&
                 write(folder / "sortwell.bash", sortwell::cli::bash_completion());
  return written ? 0 : 1;
}
