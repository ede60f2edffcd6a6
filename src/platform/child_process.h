// A helper program of our own run as a child process, spoken to in lines: what is sent arrives
// on its standard input, and what it writes to its standard output comes back. Both are one end
// of a socket pair (a duplex named pipe on Windows), so a write to a child that has died fails
// with an error instead of a SIGPIPE that would end the program. The child runs in a process
// group of its own: the terminal's Ctrl-C reaches the job, which decides when the child stops,
// never the child itself. On Windows it is also put in a job object that the system closes
// when we end, so it never outlives us. Its standard error is the parent's.
//
// One ChildProcess belongs to one thread. Dropping it closes the channel (a helper reading its
// input then sees the end and leaves), waits a moment, and kills the child if it is still there.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sortwell {

// The child is gone: its channel closed or failed. `exit_text` says how it ended when known
// ("killed by signal 11 (Segmentation fault)", "exit status 1").
class ChildGone : public std::runtime_error {
 public:
  explicit ChildGone(const std::string& exit_text)
      : std::runtime_error("The helper process ended (" + exit_text + ")"), exit_text(exit_text) {}
  std::string exit_text;
};

class ChildProcess {
 public:
  // Starts `program` with `arguments` (the program's name is added in front as argv[0]).
  // Throws std::system_error when it cannot be started.
  ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends all of `bytes`. ChildGone when the child has gone.
  void send(std::string_view bytes);

  // The next line the child wrote, without its "\n", waiting at most `wait`: absent when none
  // came in time. ChildGone when the child closed its output first (a line cut short by its end
  // is dropped).
  std::optional<std::string> read_line(std::chrono::milliseconds wait);

  // Kills the child at once and reaps it; safe to call on a child that has already ended.
  void kill();

  int pid() const { return pid_; }

 private:
  // Reaps the child (waiting for it) and says how it ended.
  std::string reap();
  // Waits at most `wait` for what the child writes and adds it to pending_; false when nothing
  // came in time. ChildGone when the child closed its output. One per system.
  bool receive(std::chrono::milliseconds wait);

  int pid_ = -1;
#if defined(_WIN32)
  // The process, the job object that ends it when we end, and our end of its pipe.
  void* process_ = nullptr;
  void* job_ = nullptr;
  void* channel_ = nullptr;
#else
  int channel_ = -1;
#endif
  bool reaped_ = false;
  std::string pending_;  // bytes read after the last whole line
};

// The helper's own side. Keeps standard output apart for the answers and sends what else would
// be written to standard output or standard error (a library's chatter) nowhere. Gives the
// channel the answers go out on; absent when that cannot be done.
class AnswerChannel {
 public:
  static std::optional<AnswerChannel> take_standard_output();
  // Writes all of `text`; false once the job on the other end has gone.
  bool write(std::string_view text);

 private:
  explicit AnswerChannel(int descriptor) : descriptor_(descriptor) {}
  int descriptor_;
};

// Puts `program`, started without arguments, in this process's place. Returns only when that
// cannot be done: at once on Windows, which has no such call.
void become_program(const std::filesystem::path& program);

}  // namespace sortwell
