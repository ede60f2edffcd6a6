/*
 * Picks a seeded random set of non-empty corpus files and copies each into the source under its
 * parent folder's name. It duplicates the first few into an "again" folder and gives every third
 * JPEG an XMP sidecar. Then it hashes everything now in the source.
 */
#include "support/crash_source.h"

#include <algorithm>
#include <vector>

#include "support/clean_check.h"
#include "support/temp_folder.h"

namespace sortwell::testing {

namespace fs = std::filesystem;

std::set<std::string> make_crash_source(const fs::path& corpus_files, const fs::path& source,
                                        std::size_t files, std::size_t duplicates,
                                        std::mt19937& random) {
  std::vector<fs::path> all;
  for (const auto& entry : fs::recursive_directory_iterator(corpus_files))
    if (entry.is_regular_file() && entry.file_size() > 0) all.push_back(entry.path());
  // Sorting first makes the shuffle depend only on the generator's state, not on the order the
  // directory is walked in.
  std::sort(all.begin(), all.end());
  std::shuffle(all.begin(), all.end(), random);
  all.resize(std::min(all.size(), files));
  for (std::size_t i = 0; i < all.size(); ++i) {
    fs::path to = source / all[i].parent_path().filename() / all[i].filename();
    fs::create_directories(to.parent_path());
    fs::copy_file(all[i], to, fs::copy_options::skip_existing);
    if (i < duplicates) {
      fs::create_directories(source / "again");
      // The index prefix keeps apart two duplicates that share a file name.
      fs::copy_file(all[i],
                    source / "again" / (std::to_string(i) + "_" + all[i].filename().string()));
    }
    // Some photos carry an editor's sidecar, copied beside them and broken between the two too.
    std::string extension = to.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    // Only positions 0, 3, 6 and so on get a sidecar, and only when they are JPEGs; the rating is
    // i % 5, so i = 6 gives rating 1.
    if (i % 3 == 0 && (extension == ".jpg" || extension == ".jpeg") &&
        !fs::exists(to.string() + ".xmp"))
      write_file(to.string() + ".xmp",
                 "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description "
                 "xmp:Rating=\"" +
                     std::to_string(i % 5) + "\" xmp:Label=\"" + to.filename().string() +
                     "\"/></rdf:RDF></x:xmpmeta>");
  }
  // A set, so a file and its copy in "again" count once; sidecars and any file already in the
  // source are hashed too.
  std::set<std::string> unique;
  for (const auto& entry : fs::recursive_directory_iterator(source))
    if (entry.is_regular_file()) unique.insert(sha256_of(entry.path()));
  return unique;
}

}  // namespace sortwell::testing
