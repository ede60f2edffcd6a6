// The power goes in the middle of a real copy run: the run goes on in a small virtual machine
// whose disk is an image file here (scripts/power_cut.sh says exactly what that loses and what
// it keeps), and the machine is killed at a random moment, or right after the run has ended.
// Then, here: the disk checked as systems check a drive whose power went, mounted, the next run
// to its end, and what must hold of any Clean folder (support/clean_check.h): every unique
// source file kept exactly once with its bytes, every row with its file and the file's SHA-256,
// no temporary file left, both databases whole. A run that ended "Finished" before the power
// went must have left all of that on the disk already.
//
// SORTWELL_POWER_CUT_TRIALS sets the number of trials (two by default, and none by default
// where there is no KVM); SORTWELL_POWER_CUT_SEED repeats a run's random moments;
// SORTWELL_POWER_CUT_DRIVES names the drive formats the trials take in turn, separated by commas (ext4, exfat, fat32;
// ext4 by default); SORTWELL_POWER_CUT_CACHE is where the guest's kernel is kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "support/clean_check.h"
#include "support/corpus.h"
#include "support/crash_source.h"
#include "support/mounted_drive.h"
#include "support/program.h"
#include "support/temp_folder.h"

namespace sortwell {
namespace {

namespace fs = std::filesystem;
using testing::DriveFormat;
using testing::TempFolder;

constexpr int SHORT_TRIALS = 2;
// Small enough for a guest whose processor is emulated (no KVM), big enough that a run takes
// many seconds in it.
constexpr std::size_t SOURCE_FILES = 120;
constexpr std::size_t DUPLICATES = 30;
constexpr std::uint64_t DISK_SIZE = 2ull << 30;

std::string environment(const char* name, const std::string& otherwise) {
  const char* value = std::getenv(name);
  return value && *value ? value : otherwise;
}

std::vector<DriveFormat> drive_formats() {
  std::vector<DriveFormat> formats;
  std::istringstream names(environment("SORTWELL_POWER_CUT_DRIVES", "ext4"));
  for (std::string name; std::getline(names, name, ',');) {
    if (name == "ext4")
      formats.push_back(DriveFormat::ext4);
    else if (name == "exfat")
      formats.push_back(DriveFormat::exfat);
    else if (name == "fat32")
      formats.push_back(DriveFormat::fat32);
    else
      ADD_FAILURE() << "unknown drive format in SORTWELL_POWER_CUT_DRIVES: " << name;
  }
  return formats;
}

// A drive whose power went while it was in use is checked, and repaired, before it is used
// again, as Windows and macOS check such a drive when it is plugged back in. FAT and exFAT keep
// no journal: a cut can leave their own records half written (a folder that reads as an I/O
// error), which is for the drive's checker to mend, not for the next run; ext4 mends itself
// from its journal as it is mounted. Gives whether anything was repaired.
bool repair_drive(DriveFormat format, const fs::path& image) {
  std::string checker;
  if (format == DriveFormat::exfat) checker = "fsck.exfat -y ";
  if (format == DriveFormat::fat32) checker = "fsck.vfat -a ";
  if (checker.empty()) return false;
  testing::ProgramRun check = testing::shell(checker + testing::shell_quote(image.string()));
  EXPECT_LE(check.status, 1) << "the drive could not be repaired:\n" << check.out;  // 1: mended
  if (check.status != 0) std::printf("drive repaired by its checker:\n%s", check.out.c_str());
  return check.status != 0;
}

// As the script asks it: the device opens (it may be there, and refuse).
bool can_use_kvm() {
  int kvm = ::open("/dev/kvm", O_RDWR | O_CLOEXEC);
  if (kvm < 0) return false;
  ::close(kvm);
  return true;
}

// The name the guest's kernel mounts the format by.
const char* guest_type(DriveFormat format) {
  switch (format) {
    case DriveFormat::exfat:
      return "exfat";
    case DriveFormat::fat32:
      return "vfat";
    default:
      return "ext4";
  }
}

TEST(PowerCut, CorpusCopyRunInAVirtualMachineCutAtRandomMomentsLosesNothing) {
  SORTWELL_NEED_CORPUS();
  if (::geteuid() != 0) GTEST_SKIP() << "mounting the virtual machine's disk here needs root";
  // Two trials where KVM runs the guest at the processor's own speed; more, or any at all
  // without KVM (the guest's processor emulated: right, but many times slower), when asked for.
  const bool asked = std::getenv("SORTWELL_POWER_CUT_TRIALS") != nullptr;
  const bool kvm = can_use_kvm();
  if (!asked && !kvm)
    GTEST_SKIP() << "no /dev/kvm here: power-cut trials run when SORTWELL_POWER_CUT_TRIALS=N is "
                    "set";
  if (!kvm) std::printf("no /dev/kvm here: the virtual machine's processor is emulated\n");
  const std::string script = std::string(SORTWELL_SOURCE_DIR) + "/scripts/power_cut.sh";
  const std::string cache =
      environment("SORTWELL_POWER_CUT_CACHE", "/var/cache/sortwell-power-cut");
  {
    testing::ProgramRun prepared =
        testing::shell(testing::shell_quote(script) + " prepare " + testing::shell_quote(cache));
    ASSERT_EQ(prepared.status, 0) << prepared.out;
  }
  const int trials =
      std::atoi(environment("SORTWELL_POWER_CUT_TRIALS", std::to_string(SHORT_TRIALS)).c_str());
  const unsigned seed = static_cast<unsigned>(std::atoll(
      environment("SORTWELL_POWER_CUT_SEED", std::to_string(std::random_device{}())).c_str()));
  const std::vector<DriveFormat> formats = drive_formats();
  ASSERT_FALSE(formats.empty());
  std::printf("power-cut trials: %d, seed %u\n", trials, seed);

  // The guest sees this machine's / read-only; the disk's image (2 GiB) is kept off a /tmp that
  // may be held in memory.
  TempFolder work("/var/tmp");
  const fs::path source = work / "source";
  std::mt19937 random(seed);
  const std::set<std::string> unique = testing::make_crash_source(
      testing::corpus() / "files", source, SOURCE_FILES, DUPLICATES, random);

  const std::regex during("cut during the run after ([0-9.]+) s");
  const std::regex ended("cut after the run ended with status ([0-9]+) in ([0-9.]+) s");
  double whole = 0;  // how long a whole run takes in the guest: the first trial tells
  int interrupted = 0, faults = 0, repaired = 0;
  auto began = std::chrono::steady_clock::now();
  for (int trial = 0; trial < trials; ++trial) {
    const DriveFormat format = formats[static_cast<std::size_t>(trial) % formats.size()];
    SCOPED_TRACE("trial " + std::to_string(trial) + " on " + testing::format_name(format));
    const fs::path image = work / "disk.img";
    fs::remove(image);
    testing::format_image(format, image, DISK_SIZE);
    std::string cut = "end";
    if (trial > 0)
      cut = std::to_string(std::uniform_real_distribution<double>(0, whole * 1.1)(random));

    testing::ProgramRun guest = testing::shell(
        testing::shell_quote(script) + " run " + testing::shell_quote(cache) + " " +
        testing::shell_quote(image.string()) + " " + guest_type(format) + " " +
        testing::shell_quote(SORTWELL_BINARY) + " " + testing::shell_quote(source.string()) +
        " Clean " + cut + " " + testing::shell_quote((work / "guest").string()));
    ASSERT_EQ(guest.status, 0) << guest.out;
    std::smatch said;
    bool finished_first = std::regex_search(guest.out, said, ended);
    if (finished_first) {
      EXPECT_EQ(said[1], "0") << "the run in the guest did not finish";
      if (trial == 0) whole = std::stod(said[2]);
    } else {
      ASSERT_TRUE(std::regex_search(guest.out, said, during)) << guest.out;
      ++interrupted;
    }
    std::printf("trial %d (%s): %s", trial, testing::format_name(format), guest.out.c_str());

    repaired += repair_drive(format, image);
    testing::MountedDrive drive(format, image);
    if (!drive.mounted()) GTEST_SKIP() << drive.why_not();
    const fs::path clean = drive.path() / "Clean";
    bool fault = false;
    if (finished_first && fs::exists(clean)) {
      // What a finished run leaves must be on the disk already, as it is.
      testing::CleanState state = testing::check_clean_folder(clean);
      for (const auto& problem : state.problems) {
        ADD_FAILURE() << "after a finished run: " << problem;
        fault = true;
      }
    }
    testing::ProgramRun next = testing::sortwell("copy " + testing::shell_quote(source.string()) +
                                                 " " + testing::shell_quote(clean.string()));
    EXPECT_EQ(next.status, 0) << "the run after the power cut did not finish:\n" << next.out;
    testing::CleanState state = testing::check_clean_folder(clean);
    std::set<std::string> kept;
    for (const auto& [sha, places] : state.kept) kept.insert(sha);
    if (kept != unique) {
      std::size_t missing = 0, foreign = 0;
      for (const auto& sha : unique) missing += kept.count(sha) == 0;
      for (const auto& sha : kept) foreign += unique.count(sha) == 0;
      ADD_FAILURE() << missing << " unique source file(s) missing from the Clean folder, "
                    << foreign << " kept file content(s) that no source file has";
      fault = true;
    }
    for (const auto& problem : state.problems) {
      ADD_FAILURE() << problem;
      fault = true;
    }
    if (next.status != 0) fault = true;
    faults += fault;
  }
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "power-cut trials: %d, cut before the run ended: %d, trials with a fault: %d, drives "
      "repaired by their checker: %d (a whole run took %.2f s in the guest; %.1f s per trial)\n",
      trials, interrupted, faults, repaired, whole, took / trials);
  // With more than a couple of trials, those cut after the end prove little about a cut.
  if (trials > SHORT_TRIALS) {
    EXPECT_GE(interrupted * 3, trials)
        << "fewer than a third of the trials were cut before the run ended; run again with "
           "SORTWELL_POWER_CUT_SEED="
        << seed << " to see why";
  }
}

}  // namespace
}  // namespace sortwell
