#include "run/stream_ahead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

namespace sortwell {
namespace {

// The producer writes every chunk into one buffer that it changes as soon as the sink returns,
// and gives far more chunks than may wait: the consumer must still get each chunk's own bytes,
// in order.
TEST(StreamAhead, EachChunkArrivesWholeAndInOrderFromAReusedBuffer) {
  std::string expected, got;
  stream_ahead(
      [&](const ChunkSink& sink) {
        std::string buffer;
        for (int i = 0; i < 2000; ++i) {
          buffer.assign(1 + i % 97, static_cast<char>('a' + i % 26));
          buffer += std::to_string(i);
          expected += buffer;
          sink(buffer.data(), buffer.size());
          buffer.assign(buffer.size(), '#');
        }
      },
      [&](const char* data, std::size_t length) { got.append(data, length); });
  EXPECT_EQ(got, expected);
}

// A producer that fails (a damaged archive) fails the call once the chunks before the damage are
// consumed, with its own error.
TEST(StreamAhead, ProducersErrorComesAfterTheChunksItGaveBefore) {
  std::string got;
  try {
    stream_ahead(
        [](const ChunkSink& sink) {
          for (char c : std::string("abcdefghij")) sink(&c, 1);
          throw std::range_error("damaged after j");
        },
        [&](const char* data, std::size_t length) { got.append(data, length); });
    FAIL() << "no error";
  } catch (const std::range_error& error) {
    EXPECT_STREQ(error.what(), "damaged after j");
  }
  EXPECT_EQ(got, "abcdefghij");
}

// A consumer that fails (a full drive, a stop) fails the call with its own error, and the
// producer, which would give chunks for ever, is stopped at its next chunk, within the bound of
// chunks that may wait.
TEST(StreamAhead, ConsumersErrorStopsTheProducer) {
  std::atomic<int> given = 0;
  std::atomic<bool> producer_told = false;
  int taken = 0;
  try {
    stream_ahead(
        [&](const ChunkSink& sink) {
          try {
            for (;;) {
              sink("x", 1);
              ++given;
            }
          } catch (...) {
            producer_told = true;
            throw;
          }
        },
        [&](const char*, std::size_t) {
          if (++taken == 3) throw std::runtime_error("drive full");
        });
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "drive full");
  }
  EXPECT_TRUE(producer_told);
  EXPECT_LE(given, 3 + static_cast<int>(STREAM_AHEAD_CHUNKS) + 1);
}

}  // namespace
}  // namespace sortwell
