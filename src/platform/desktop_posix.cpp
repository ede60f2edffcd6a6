// POSIX side of the desktop requests: macOS keeps the computer awake through `caffeinate` and
// opens folders and pages through `open`; Linux does neither here (the window asks logind over
// D-Bus and its toolkit's desktop services). The process handling is the same on both, so it is
// tested on Linux with ordinary commands.
#include "platform/desktop.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace sortwell {

namespace {

constexpr std::chrono::milliseconds END_TIME{1000};

// Starts `command` with its three standard streams on /dev/null, setting `pid`. 0, or the
// failure's errno.
int spawn_quietly(const std::vector<std::string>& command, pid_t& pid) {
  if (command.empty()) return EINVAL;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                       fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  return error;
}

// Reaps `pid`, waiting at most `wait`; whether it was reaped.
bool reap_within(pid_t pid, std::chrono::milliseconds wait) {
  auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    int status = 0;
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) return true;  // gone, or not our child
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::optional<int> start_quiet_process(const std::vector<std::string>& command) {
  pid_t pid = 0;
  if (spawn_quietly(command, pid) != 0) return std::nullopt;
  return static_cast<int>(pid);
}

void end_quiet_process(int pid) {
  ::kill(pid, SIGTERM);
  if (reap_within(pid, END_TIME)) return;
  ::kill(pid, SIGKILL);
  reap_within(pid, END_TIME);
}

std::optional<int> start_caffeinate() {
#if defined(__APPLE__)
  return start_quiet_process({"caffeinate", "-i", "-w", std::to_string(::getpid())});
#else
  return std::nullopt;
#endif
}

void end_caffeinate(int pid) {
  end_quiet_process(pid);
}

bool set_system_required() {
  return false;
}

bool clear_system_required() {
  return false;
}

#if defined(__APPLE__)
std::optional<std::string> open_in_desktop(const std::filesystem::path& path) {
  pid_t pid = 0;
  if (int error = spawn_quietly({"open", path.string()}, pid)) return ::strerror(error);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) continue;
  return std::nullopt;
}
#endif

}  // namespace sortwell
