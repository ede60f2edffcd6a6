#include "run/stream_ahead.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace sortwell {

namespace {

// Thrown to the producer, through its own code, when the consumer has given up.
struct ConsumerGone {};

}  // namespace

void stream_ahead(const std::function<void(const ChunkSink&)>& produce, const ChunkSink& consume) {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::vector<char>> ready;
  std::vector<std::vector<char>> spare;  // consumed chunks' memory, for the next ones
  bool produced = false, gone = false;
  std::exception_ptr failed;

  std::thread producer([&] {
    try {
      produce([&](const char* data, std::size_t length) {
        std::vector<char> chunk;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return gone || ready.size() < STREAM_AHEAD_CHUNKS; });
          if (gone) throw ConsumerGone{};
          if (!spare.empty()) {
            chunk = std::move(spare.back());
            spare.pop_back();
          }
        }
        chunk.assign(data, data + length);
        {
          std::lock_guard lock(mutex);
          ready.push_back(std::move(chunk));
        }
        changed.notify_all();
      });
    } catch (const ConsumerGone&) {
    } catch (...) {
      std::lock_guard lock(mutex);
      failed = std::current_exception();
    }
    {
      std::lock_guard lock(mutex);
      produced = true;
    }
    changed.notify_all();
  });

  try {
    for (;;) {
      std::vector<char> chunk;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !ready.empty() || produced; });
        if (ready.empty()) break;
        chunk = std::move(ready.front());
        ready.pop_front();
      }
      changed.notify_all();
      consume(chunk.data(), chunk.size());
      std::lock_guard lock(mutex);
      spare.push_back(std::move(chunk));
    }
  } catch (...) {
    {
      std::lock_guard lock(mutex);
      gone = true;
    }
    changed.notify_all();
    producer.join();
    throw;
  }
  producer.join();
  if (failed) std::rethrow_exception(failed);
}

}  // namespace sortwell
