// Path forms and fingerprints.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "platform/digest.h"
#include "platform/file.h"
#include "platform/fingerprint.h"
#include "platform/platform.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

using testing::TempFolder;
using testing::write_file;

TEST(LongPath, WindowsFormsRoundTripAndOtherSystemsAreUntouched) {
  struct Case {
    const char* plain;
    const char* long_form;
  } cases[] = {
      {"C:\\Photos\\a.jpg", "\\\\?\\C:\\Photos\\a.jpg"},
      {"\\\\server\\share\\a.jpg", "\\\\?\\UNC\\server\\share\\a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(long_path_text(c.plain, Os::windows), c.long_form);
    EXPECT_EQ(long_path_text(c.long_form, Os::windows), c.long_form);
    EXPECT_EQ(shown_text(c.long_form, Os::windows), c.plain);
    EXPECT_EQ(long_path_text(c.plain, Os::linux), c.plain);
    EXPECT_EQ(long_path_text(c.plain, Os::macos), c.plain);
  }
  // A path joined from "\" and "/" is shown in Windows' own form; elsewhere "\" is a name's.
  EXPECT_EQ(shown_text("C:\\Clean/Photos/a.jpg", Os::windows), "C:\\Clean\\Photos\\a.jpg");
  EXPECT_EQ(shown_text("/Clean/a\\b.jpg", Os::linux), "/Clean/a\\b.jpg");
}

TEST(WindowsDriveRoot, FromPlainAndLongFormsOfDrivesAndShares) {
  struct Case {
    const char* path;
    const char* root;
  } cases[] = {
      {"E:\\Backup\\Clean", "E:\\"},
      {"\\\\?\\E:\\Backup", "E:\\"},
      {"e:", "e:\\"},
      {"\\\\server\\share\\Backup", "\\\\server\\share\\"},
      {"\\\\?\\UNC\\server\\share\\Backup", "\\\\server\\share\\"},
      {"//server/share", "\\\\server\\share\\"},
      {"\\\\server", ""},
      {"\\\\server\\", ""},
      {"Backup\\Clean", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(windows_drive_root(c.path), c.root);
  }
}

TEST(Fingerprint, GivesSizeMd5AndSha256InOnePass) {
  TempFolder temp;
  write_file(temp / "empty", "");
  write_file(temp / "abc", "abc");
  Fingerprint empty = fingerprint(temp / "empty");
  EXPECT_EQ(empty.size, 0u);
  EXPECT_EQ(empty.md5, "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(empty.sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Fingerprint abc = fingerprint(temp / "abc");
  EXPECT_EQ(abc.md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(abc.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_THROW(fingerprint(temp / "missing"), std::filesystem::filesystem_error);
}

#if !defined(_WIN32)
// Output of a shell command, first word only (the digest tools print "digest  path").
std::string first_word_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[256] = {};
  std::string out = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
  ::pclose(pipe);
  return out.substr(0, out.find(' '));
}
#endif

TEST(Fingerprint, AgreesWithTheDigestToolsOverSeveralBlocks) {
  TempFolder temp;
  std::string data(CHUNK_SIZE + CHUNK_SIZE / 2 + 7, '\0');
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>((i * 2654435761u) >> 13);
  write_file(temp / "big.bin", data);
  Fingerprint found = fingerprint(temp / "big.bin");
  EXPECT_EQ(found.size, data.size());
  // What md5sum and sha256sum give for these bytes, so that every system's own hashes (OpenSSL,
  // Windows' CNG) are held to the same values; where the tools are at hand they are asked too.
  EXPECT_EQ(found.md5, "8d8dde7d90c60010fae39db8a92d6585");
  EXPECT_EQ(found.sha256, "8a3c4c12490532d2abfb0259f6fd7a0083b9d062d666fd67c8e804c76acef114");
#if !defined(_WIN32)
  EXPECT_EQ(found.md5, first_word_of("md5sum " + (temp / "big.bin").string()));
  EXPECT_EQ(found.sha256, first_word_of("sha256sum " + (temp / "big.bin").string()));
#endif
  EXPECT_EQ(sha256_of(File::open(temp / "big.bin")), found.sha256);
}

TEST(Fingerprint, FailsWhenTheFileGrowsWhileRead) {
  TempFolder temp;
  std::filesystem::path path = temp / "growing";
  write_file(path, std::string(64 * 1024 * 1024, 'x'));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    while (!done) {
      out << 'y';
      out.flush();
    }
  });
  std::string error;
  try {
    fingerprint(path);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  done = true;
  writer.join();
  EXPECT_EQ(error, "File changed while it was being read");
}

// The one reading every job hashes through: the sink gets the bytes in order, and a change of
// the file's change time alone (its permissions, say) between opening and reading counts as a
// change, as a change of size or modification time does.
TEST(HashingReader, FeedsTheSinkInOrderAndTakesAnyChangeSinceOpeningForAChange) {
  TempFolder temp;
  std::filesystem::path path = temp / "photo.jpg";
  std::string contents;
  for (int i = 0; contents.size() < CHUNK_SIZE + 1000; ++i) contents += std::to_string(i) + ",";
  write_file(path, contents);

  std::string passed;
  Digest sha(DigestKind::sha256);
  std::uint64_t size = read_hashed(File::open(path), {&sha},
                                   [&](const unsigned char* data, std::size_t n) {
                                     passed.append(reinterpret_cast<const char*>(data), n);
                                   });
  EXPECT_EQ(size, contents.size());
  EXPECT_EQ(passed, contents);
  EXPECT_EQ(sha.hex(), fingerprint(path).sha256);

  // Its permissions turned back and forth until the change time moves (it may keep one value
  // for a few milliseconds); on Windows that is the read-only attribute.
  File opened = File::open(path);
  bool add = true;
  for (int turns = 0; turns < 100'000 && link_status(path).ctime_ns == opened.status().ctime_ns;
       ++turns, add = !add)
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_write,
        add ? std::filesystem::perm_options::remove : std::filesystem::perm_options::add);
  std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  if (link_status(path).ctime_ns == opened.status().ctime_ns)
    GTEST_SKIP() << "this system keeps the change time when permissions change";
  Digest again(DigestKind::sha256);
  EXPECT_THROW(read_hashed(opened, {&again}), FileChanged);
}

}  // namespace
}  // namespace sortwell
