#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/child_process.h"

extern char** environ;

namespace sortwell {

namespace {

// How long a child that was asked to leave (its input closed) is given before it is killed.
constexpr std::chrono::milliseconds LEAVE_TIME{2000};

[[noreturn]] void throw_system(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
  }
  return "ended";
}

// posix_spawn's attributes and file actions, destroyed on every path.
struct SpawnSetup {
  SpawnSetup() {
    ::posix_spawnattr_init(&attributes);
    ::posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
  }
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& arguments) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw_system("Cannot make the helper's channel");
  channel_ = ends[0];

  SpawnSetup setup;
  // Its own process group, default signal handling and nothing blocked, whatever the job's
  // thread has set for itself.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT}) sigaddset(&defaults, signal);
  ::posix_spawnattr_setsigmask(&setup.attributes, &none);
  ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  ::posix_spawnattr_setpgroup(&setup.attributes, 0);
  ::posix_spawnattr_setflags(
      &setup.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // dup2 clears close-on-exec on the copies; both originals close at exec.
  ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDIN_FILENO);
  ::posix_spawn_file_actions_adddup2(&setup.actions, ends[1], STDOUT_FILENO);

  std::vector<std::string> words = {program.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid;
  int rc =
      ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  ::close(ends[1]);
  if (rc != 0) {
    ::close(channel_);
    errno = rc;
    throw_system("Cannot start the helper process");
  }
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  if (channel_ >= 0) ::close(channel_);
  if (reaped_ || pid_ < 0) return;
  auto deadline = std::chrono::steady_clock::now() + LEAVE_TIME;
  int status;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(channel_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ChildGone(reap());
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool ChildProcess::receive(std::chrono::milliseconds wait) {
  // An interrupted call counts as something received: the caller works out the wait left.
  pollfd ready{channel_, POLLIN, 0};
  int n = ::poll(&ready, 1, static_cast<int>(wait.count()));
  if (n < 0 && errno == EINTR) return true;
  if (n < 0) throw_system("Cannot wait for the helper process");
  if (n == 0) return false;
  char buffer[4096];
  ssize_t got = ::recv(channel_, buffer, sizeof buffer, 0);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) throw ChildGone(reap());
  pending_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

void ChildProcess::kill() {
  if (reaped_ || pid_ < 0) return;
  reap();
}

std::string ChildProcess::reap() {
  if (reaped_) return "ended";
  // A child whose channel failed is ending or of no more use; killing one that has already
  // ended leaves its own exit status as it was.
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  return exit_text(status);
}

std::optional<AnswerChannel> AnswerChannel::take_standard_output() {
  int answers = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (answers < 0 || nowhere < 0) return std::nullopt;
  ::dup2(nowhere, STDOUT_FILENO);
  ::dup2(nowhere, STDERR_FILENO);
  ::close(nowhere);
  return AnswerChannel(answers);
}

bool AnswerChannel::write(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(descriptor_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void become_program(const std::filesystem::path& program) {
  std::string text = program.string();
  char* argv[] = {text.data(), nullptr};
  ::execv(argv[0], argv);
}

}  // namespace sortwell
