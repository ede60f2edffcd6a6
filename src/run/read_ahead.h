// Fingerprints of the files ahead, taken while the copy run decides the file in hand. One reader
// thread reads the files in the order they are handed in, block by block, and two hashing
// threads compute their MD5 and SHA-256: the two digests of one file, or the digests of two
// files, at once, so both cores stay busy even though MD5 alone cannot be split. The bytes in
// flight are bounded (MAX_BYTES_IN_FLIGHT), so memory stays flat however large the files.
//
// The copy run's thread owns the ReadAhead: it hands in open Files (shared, so a File stays
// open until both the run and the reader are done with it) and takes each result when it
// reaches that file. `submit` never waits: the run hands in no more than the files it keeps
// ahead (AHEAD_FILES, run/files_ahead.h), and that bounds the files open here. Destroying the
// ReadAhead stops the threads; results not taken are dropped.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/file.h"
#include "platform/fingerprint.h"

namespace sortwell {

class ReadAhead {
 public:
  static constexpr std::size_t MAX_BYTES_IN_FLIGHT = 64 * 1024 * 1024;
  static constexpr int HASH_THREADS = 2;

  ReadAhead();
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Queues the file; its fingerprint (or the error that `fingerprint` would have thrown) comes
  // through the future.
  std::shared_future<Fingerprint> submit(std::shared_ptr<const File> file);

 private:
  struct Work;
  struct Stream;
  void read_files();
  void hash_blocks();

  std::mutex mutex_;
  std::condition_variable work_ready_;  // for the hashing threads
  std::condition_variable file_ready_;  // for the reader
  std::condition_variable room_ready_;  // for the reader, when bytes in flight went down
  std::deque<std::shared_ptr<Work>> to_read_;
  std::deque<std::shared_ptr<Stream>> streams_;  // digests with blocks waiting, oldest first
  std::size_t bytes_in_flight_ = 0;
  // Whole blocks (CHUNK_SIZE) that both digests are done with, for the next reads: the allocator
  // gives blocks that large back to the system (platform/allocator.h), and taking one afresh for
  // every read costs a third of the hashing. Never more than were in flight at once.
  std::vector<std::unique_ptr<unsigned char[]>> spare_blocks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sortwell
