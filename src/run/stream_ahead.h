// Two steps of one stream on two cores: the bytes of an archive entry are inflated on a thread
// of their own, a few chunks ahead of the caller's thread, which hashes and writes them. Used by
// the copy run for every entry it reads out of an archive.
//
// `produce` runs on a thread started for the one call and gives its chunks to the sink it is
// handed; each chunk is copied, so the producer's buffer may change as soon as the sink returns.
// `consume` runs on the calling thread and takes the chunks in their order, at most
// STREAM_AHEAD_CHUNKS of them waiting at any time (memory: that many chunks of the producer's
// largest size). What either throws reaches the caller, as it was thrown: the producer's after
// every chunk it gave before has been consumed; the consumer's at once, the producer then being
// stopped at its next chunk (the sink throws to it) and waited for. `produce` and `consume`
// share nothing else, and the producer never outlives the call.
#pragma once

#include <cstddef>
#include <functional>

namespace sortwell {

// Enough to keep both threads busy across the unevenness of inflating; small enough that the
// chunks in flight (libarchive gives up to 1 MiB each) stay a few MiB.
constexpr std::size_t STREAM_AHEAD_CHUNKS = 4;

using ChunkSink = std::function<void(const char* data, std::size_t length)>;

void stream_ahead(const std::function<void(const ChunkSink&)>& produce, const ChunkSink& consume);

}  // namespace sortwell
