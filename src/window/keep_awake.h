// Keeping the computer from falling asleep while a job runs: a copy run, health check or backup
// may take all night. The display may still switch off; only the system's sleep is held back.
// On macOS a `caffeinate` process holds the request, on Windows the execution state of the
// window's thread (both through platform/desktop.h), and on Linux a logind inhibitor lock taken
// over the system bus, held as long as its file descriptor stays open.
//
// The window owns one KeepAwake and calls `start` and `stop` on its own thread only. Every
// failure is ignored without a word: the job runs on regardless.
#pragma once

#include <optional>

namespace sortwell {

// What logind is asked for on Linux.
inline constexpr const char* INHIBIT_WHAT = "sleep";
inline constexpr const char* INHIBIT_WHO = "Sortwell";
inline constexpr const char* INHIBIT_WHY = "Copying and checking photos";
inline constexpr const char* INHIBIT_MODE = "block";

class KeepAwake {
 public:
  KeepAwake();
  // Stops keeping awake.
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Begins keeping the computer awake. A second start while keeping awake starts no second
  // process or lock; on Windows it repeats the same request.
  void start();
  // Ends it; nothing happens when nothing was started.
  void stop();

 private:
  std::optional<int> process_;    // macOS: the caffeinate process
  bool windows_ = false;          // Windows: the execution state was set and not yet cleared
  std::optional<int> inhibitor_;  // Linux: our own descriptor of logind's lock
};

}  // namespace sortwell
