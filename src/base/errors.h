// The error kinds that every job shares. A per-file failure is an ordinary exception caught in
// the job's per-file handler; these are told apart by kind.
#pragma once

#include <stdexcept>
#include <string>

namespace sortwell {

// A failure that makes the whole run pointless (drive gone or full, Clean folder in use, index
// no longer writable). Its message is written for the user and shown after "Stopped early: ".
class RunAborted : public std::runtime_error {
 public:
  explicit RunAborted(const std::string& message) : std::runtime_error(message) {}
};

// A job that cannot start at all: checked before anything is made or changed (a damaged index,
// a Clean folder that lost its index). Shown like RunAborted, but the command line exits with
// "could not start".
class CannotStart : public RunAborted {
 public:
  explicit CannotStart(const std::string& message) : RunAborted(message) {}
};

// The copied data did not match the original's fingerprint.
class CopyMismatch : public std::runtime_error {
 public:
  explicit CopyMismatch(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sortwell
