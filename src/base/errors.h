// The error kinds that every job shares. What ends a job is a `JobStop` (or running out of
// memory); any other error met while handling one file is that file's problem, and
// `file_step` is the one place that tells the two apart.
#pragma once

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

namespace sortwell {

// An error that ends the whole job, whichever file's step it comes from.
class JobStop : public std::runtime_error {
 public:
  explicit JobStop(const std::string& message) : std::runtime_error(message) {}
};

// A failure that makes the whole run pointless (drive gone or full, Clean folder in use, index
// no longer writable). Its message is written for the user and shown after "Stopped early: ".
class RunAborted : public JobStop {
 public:
  explicit RunAborted(const std::string& message) : JobStop(message) {}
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

// Whether a call failed for want of a free file handle, the program's own (EMFILE) or the
// system's (ENFILE): the drive was never asked, so the failure says nothing of the drive.
inline bool out_of_file_handles(const std::error_code& error) {
  return error == std::errc::too_many_files_open ||
         error == std::errc::too_many_files_open_in_system;
}

// Runs one file's step. What ends the job passes on: a JobStop, and running out of memory, which
// is never one file's fault. Any other error is the file's own: `problem` is given it, and the
// job goes on with the next file.
template <typename Step, typename Problem>
void file_step(Step&& step, Problem&& problem) {
  try {
    step();
  } catch (const JobStop&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    problem(error);
  }
}

}  // namespace sortwell
