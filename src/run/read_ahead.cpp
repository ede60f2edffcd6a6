/*
 * Computes each submitted file's MD5 and SHA-256 with one reader thread and HASH_THREADS hashing
 * threads that share one mutex. The reader takes Work items in the order they were submitted, cuts
 * each file into Blocks, and queues every block on both of that file's Streams, reserving room in
 * bytes_in_flight_ first. A hashing thread takes all queued blocks of the oldest ready stream,
 * hashes them outside the lock, and then frees each block once both digests have it. When a file's
 * second digest ends, its promise gets the fingerprint or the reader's error.
 */
#include "run/read_ahead.h"

#include <algorithm>

#include "platform/allocator.h"
#include "platform/digest.h"

namespace sortwell {

// A block read once and hashed by both digests of its file; its bytes are given up when both
// are done with it. They are never zeroed first: the read fills them.
struct Block {
  std::unique_ptr<unsigned char[]> bytes;
  // The bytes counted in flight and the buffer's length: CHUNK_SIZE for a large block even when
  // the read is shorter, so the buffer can be reused.
  std::size_t capacity = 0;
  // The bytes the read actually filled; only these are hashed.
  std::size_t size = 0;
  // Counts down as each digest takes the block; at zero the block leaves flight.
  int digests_left = 2;
};

struct ReadAhead::Work {
  std::shared_ptr<const File> file;
  std::promise<Fingerprint> promise;
  std::uint64_t size = 0;
  // Set by the reader under the mutex; once set, the hashing threads stop updating and the promise
  // gets this exception.
  std::exception_ptr error;
  // The digest that finishes second completes the promise.
  int digests_left = 2;
  std::string md5, sha256;
};

// One digest of one file: the blocks it has still to take, in file order.
struct ReadAhead::Stream {
  std::shared_ptr<Work> work;
  Digest digest;
  bool is_md5 = false;
  std::deque<std::shared_ptr<Block>> blocks;
  bool busy = false;        // a hashing thread is on it
  bool all_queued = false;  // the reader is done with the file
};

ReadAhead::ReadAhead() {
  threads_.emplace_back([this] { read_files(); });
  for (int i = 0; i < HASH_THREADS; ++i) threads_.emplace_back([this] { hash_blocks(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  file_ready_.notify_all();
  room_ready_.notify_all();
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

std::shared_future<Fingerprint> ReadAhead::submit(std::shared_ptr<const File> file) {
  auto work = std::make_shared<Work>();
  work->file = std::move(file);
  std::shared_future<Fingerprint> result = work->promise.get_future().share();
  {
    std::lock_guard lock(mutex_);
    to_read_.push_back(std::move(work));
  }
  file_ready_.notify_one();
  return result;
}

void ReadAhead::read_files() {
  for (;;) {
    std::shared_ptr<Work> work;
    std::shared_ptr<Stream> md5, sha;
    {
      std::unique_lock lock(mutex_);
      file_ready_.wait(lock, [&] { return stopping_ || !to_read_.empty(); });
      if (stopping_) return;
      work = std::move(to_read_.front());
      to_read_.pop_front();
      // Both digests go on streams_ together, so the two hashing threads can work on one file at
      // once.
      md5 = std::make_shared<Stream>(Stream{work, Digest(DigestKind::md5), true, {}, false, false});
      sha = std::make_shared<Stream>(
          Stream{work, Digest(DigestKind::sha256), false, {}, false, false});
      streams_.push_back(md5);
      streams_.push_back(sha);
    }
    try {
      HashingReader reader(*work->file);
      while (const std::uint64_t left = reader.left()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHUNK_SIZE, left));
        // A large block is held as a whole one and kept for the next reads once it is hashed;
        // what is in flight counts what is held.
        const std::size_t held = want >= LARGE_BLOCK ? CHUNK_SIZE : want;
        auto block = std::make_shared<Block>();
        {
          std::unique_lock lock(mutex_);
          room_ready_.wait(lock, [&] {
            // An empty pipeline always lets a block through, so the reader cannot wait forever on
            // a block that alone would exceed the bound.
            return stopping_ || bytes_in_flight_ == 0 ||
                   bytes_in_flight_ + held <= MAX_BYTES_IN_FLIGHT;
          });
          if (stopping_) return;
          bytes_in_flight_ += held;
          if (held == CHUNK_SIZE && !spare_blocks_.empty()) {
            block->bytes = std::move(spare_blocks_.back());
            spare_blocks_.pop_back();
          }
        }
        if (!block->bytes) block->bytes.reset(new unsigned char[held]);
        block->capacity = held;
        std::size_t got = 0;
        try {
          got = reader.next(block->bytes.get(), want);
        } catch (...) {
          std::lock_guard lock(mutex_);
          bytes_in_flight_ -= held;
          throw;
        }
        {
          std::lock_guard lock(mutex_);
          // A read that returns nothing ends the file early; its reservation is returned and the
          // reader is woken.
          if (got == 0) {
            bytes_in_flight_ -= held;
            room_ready_.notify_all();
            break;
          }
          block->size = got;
          md5->blocks.push_back(block);
          sha->blocks.push_back(block);
        }
        work_ready_.notify_all();
      }
      work->size = reader.finish();
    } catch (...) {
      std::lock_guard lock(mutex_);
      work->error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      // Set under the same lock that guards the pushes, so a hashing thread that sees all_queued
      // takes the final blocks in the same batch.
      md5->all_queued = true;
      sha->all_queued = true;
    }
    work_ready_.notify_all();
  }
}

void ReadAhead::hash_blocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto ready = std::find_if(streams_.begin(), streams_.end(), [](const auto& s) {
      return !s->busy && (!s->blocks.empty() || s->all_queued);
    });
    if (ready == streams_.end()) {
      if (stopping_) return;
      work_ready_.wait(lock);
      continue;
    }
    std::shared_ptr<Stream> stream = *ready;
    // busy keeps each digest on one thread at a time, so its blocks are hashed in file order while
    // the lock is released.
    stream->busy = true;
    std::vector<std::shared_ptr<Block>> taken(stream->blocks.begin(), stream->blocks.end());
    stream->blocks.clear();
    bool last = stream->all_queued;
    bool failed = stream->work->error != nullptr;
    lock.unlock();

    // After a read error the blocks are still released, but they are not hashed.
    if (!failed)
      for (const auto& block : taken) stream->digest.update(block->bytes.get(), block->size);
    std::string hex = last ? stream->digest.hex() : "";

    lock.lock();
    for (const auto& block : taken)
      if (--block->digests_left == 0) {
        bytes_in_flight_ -= block->capacity;
        // Only full-size buffers are kept, because only reads of held == CHUNK_SIZE take them
        // back.
        if (block->capacity == CHUNK_SIZE) spare_blocks_.push_back(std::move(block->bytes));
      }
    if (!taken.empty()) room_ready_.notify_all();
    stream->busy = false;
    if (last) {
      Work& work = *stream->work;
      (stream->is_md5 ? work.md5 : work.sha256) = hex;
      // The local shared_ptr keeps the stream alive after it is erased.
      streams_.erase(std::find(streams_.begin(), streams_.end(), stream));
      if (--work.digests_left == 0) {
        if (work.error)
          work.promise.set_exception(work.error);
        else
          work.promise.set_value(Fingerprint{work.size, work.md5, work.sha256});
      }
    }
    // Clearing busy may leave a stream ready that the other thread skipped, so every waiting
    // thread is woken.
    work_ready_.notify_all();
  }
}

}  // namespace sortwell
