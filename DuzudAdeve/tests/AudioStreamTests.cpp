/*
 * Feeds numbered samples into a chunking stream and checks which chunks come out, with what
 * content and start time. Chunks leave in two ways: a bound consumer is called during write, or
 * the caller polls, and both draw on the same read position, so a chunk taken one way is gone for
 * the other. Sample values identify positions, which shows lost, overlapping and silent stretches
 * directly. Many cases use a rate of 100 so that positions and seconds convert at a glance.
 */
#include <gtest/gtest.h>

#include <future>
#include <numeric>

#include "DuzudAdeve/Audio/AudioStream.h"

using namespace DuzudAdeve;
using Chunking = AudioStreamChunkingStrategy;
using Startup = AudioStreamStartupStrategy;

namespace {

// Sample i of the stream has value i + 1, so a chunk's content shows where it came from (0 = silence).
std::vector<float> counting(std::int64_t from, std::int64_t count) {
    std::vector<float> v(static_cast<std::size_t>(count));
    std::iota(v.begin(), v.end(), static_cast<float>(from + 1));
    return v;
}

// The consumer keeps a pointer to this object, so it must stay in place while the stream may still
// deliver. Chunks are copied, because the stream passes them by reference.
struct Collected {
    std::vector<AudioStream::Chunk> chunks;
    AudioStream::Consumer consumer() {
        return [this](const std::vector<float>& c, double t) { chunks.push_back({c, t}); };
    }
};

}  // namespace

TEST(AudioStream, CreationChecksInOrder) {
    // With no skip given, the skip equals the chunk: 16000 samples each, and so no overlap.
    AudioStream s(1.0, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    EXPECT_EQ(s.chunkSize(), 16000);
    EXPECT_EQ(s.skipSize(), 16000);
    EXPECT_EQ(s.overlapSize(), 0);
    struct Case {
        double duration;
        std::optional<double> skip;
        std::optional<double> capacity;
        AudioStreamError::Kind kind;
    };
    // A skip may not exceed the chunk, nor come to less than one sample: 0.00001 s at 16 kHz is
    // 0.16. The third case has a bad duration and a bad skip, and reports the duration because
    // that is checked first. In the last, 0.9 s of room can't hold a 1 s chunk.
    for (const Case& c : {Case{1.0, 1.5, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
                          Case{1.0, 0.00001, std::nullopt, AudioStreamError::Kind::invalidChunkSkip},
                          Case{0.00001, 5.0, std::nullopt, AudioStreamError::Kind::invalidChunkDuration},
                          Case{1.0, 0.5, 0.9, AudioStreamError::Kind::bufferTooSmall}}) {
        try {
            AudioStream(c.duration, c.skip, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000, c.capacity);
            ADD_FAILURE() << c.duration;
        } catch (const AudioStreamError& e) {
            EXPECT_EQ(e.kind(), c.kind);
        }
    }
}

TEST(AudioStream, FixedSkipChunksFollowEachOtherWithExactTimes) {
    AudioStream s(1.0, std::nullopt, 10.0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    Collected got;
    s.bind(got.consumer());
    // One sample short of a chunk, so nothing may be delivered; the next write of a single sample
    // completes it.
    s.write(counting(0, 15999));
    EXPECT_TRUE(got.chunks.empty());
    s.write(counting(15999, 1));
    ASSERT_EQ(got.chunks.size(), 1u);
    EXPECT_EQ(got.chunks[0].chunk, counting(0, 16000));
    EXPECT_DOUBLE_EQ(got.chunks[0].chunkStartTime, 10.0);
    // 2.5 s more in one write: the 2 s buffer keeps the newest 2 s, so only chunks within them arrive.
    s.write(counting(16000, 40000));
    // 56000 samples have been written and 32000 fit, so the oldest held is 24000. Samples 16000 to
    // 23999 are lost, and the next chunk starts at 10 + 24000 / 16000 = 11.5 s, not at 11.
    ASSERT_EQ(got.chunks.size(), 3u);
    EXPECT_DOUBLE_EQ(got.chunks[1].chunkStartTime, 11.5);
    EXPECT_EQ(got.chunks[1].chunk, counting(24000, 16000));
    EXPECT_DOUBLE_EQ(got.chunks[2].chunkStartTime, 12.5);
    EXPECT_EQ(got.chunks[2].chunk, counting(40000, 16000));
}

TEST(AudioStream, StartupStrategies) {
    // Chunks of 200 with a skip of 100 overlap by 100. That overlap starts as silence, so the
    // first 100 samples already complete a chunk, which begins one second before the stream's
    // start of 5 s.
    AudioStream silent(2.0, 1.0, 5.0, Chunking::useFixedSkip, Startup::startSilent, 100);
    silent.write(counting(0, 100));
    auto first = silent.readChunkIfAvailable();
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->chunkStartTime, 4.0);
    EXPECT_EQ(std::vector<float>(first->chunk.begin(), first->chunk.begin() + 100), std::vector<float>(100, 0.0f));
    EXPECT_EQ(std::vector<float>(first->chunk.begin() + 100, first->chunk.end()), counting(0, 100));
    // The next chunk needs 100 new samples, and none have come.
    EXPECT_FALSE(silent.readChunkIfAvailable());

    AudioStream ramp(2.0, 0.5, 0.0, Chunking::useFixedSkip, Startup::rampUpChunkSize, 100);
    ramp.write(counting(0, 200));
    std::vector<std::size_t> sizes;
    std::vector<double> starts;
    while (auto c = ramp.readChunkIfAvailable()) {
        sizes.push_back(c->chunk.size());
        starts.push_back(c->chunkStartTime);
    }
    // The chunk grows by the skip of 50 until it reaches 200. Until then its start stays at 0 and
    // only its end moves.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 100, 150, 200}));
    EXPECT_EQ(starts, (std::vector<double>{0, 0, 0, 0}));
}

TEST(AudioStream, TimeStampsLeaveGapsOrRewriteRecentAudio) {
    struct Case {
        double atTime;
        std::int64_t leadingZeros;
        double bufferStart;
    };
    // The time given is that of the block's end. 1600 samples last 0.1 s, so ending at 0.2 leaves
    // 0.1 s of silence in front, while ending at 0.05 moves the start of the stream back to -0.05.
    for (const Case& c : {Case{0.1, 0, 0.0}, Case{0.2, 1600, 0.0}, Case{0.05, 0, -0.05}}) {
        SCOPED_TRACE(c.atTime);
        AudioStream s(0.2, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
        s.write(counting(0, 1600), c.atTime);
        // Tops the buffer up to the 3200 samples of one chunk. In the case with a gap that leaves
        // nothing to add, and the write is empty.
        s.write(counting(1600, 3200 - 1600 - c.leadingZeros));
        const auto chunk = s.readChunkIfAvailable();
        ASSERT_TRUE(chunk);
        EXPECT_NEAR(chunk->chunkStartTime, c.bufferStart, 1e-12);
        EXPECT_EQ(chunk->chunk[c.leadingZeros], 1.0f);
        if (c.leadingZeros > 0) {
            EXPECT_EQ(chunk->chunk[c.leadingZeros - 1], 0.0f);
        }
    }

    // A back-dated block overwrites the newest samples.
    AudioStream s(0.1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 100);
    s.write(counting(0, 8));
    s.write(std::vector<float>{-1, -2}, 0.07);  // ends at position 7: replaces samples 5 and 6, drops 7
    // Continues from position 7, where the back-dated block ended, and so brings the total to
    // exactly the ten samples of a chunk.
    s.write(counting(100, 3));
    const auto c = s.readChunkIfAvailable();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->chunk, (std::vector<float>{1, 2, 3, 4, 5, -1, -2, 101, 102, 103}));
}

TEST(AudioStream, MostRecentDeliversOnlyTheNewestChunk) {
    AudioStream s(1.0, 0.25, 0, Chunking::useMostRecent, Startup::waitForFullChunk, 100);
    Collected got;
    s.bind(got.consumer());
    s.write(counting(0, 100));
    ASSERT_EQ(got.chunks.size(), 1u);
    // With fixed skips the same write would give three chunks, starting at samples 25, 50 and 75.
    // Here they are passed over for the one that ends at the newest sample, 190 - 100 = 90.
    s.write(counting(100, 90));  // worth several skips: one chunk of the newest 100 samples
    ASSERT_EQ(got.chunks.size(), 2u);
    EXPECT_EQ(got.chunks[1].chunk, counting(90, 100));
    EXPECT_DOUBLE_EQ(got.chunks[1].chunkStartTime, 0.9);
}

TEST(AudioStream, EmptyWritesUnbindingAndFailingConsumers) {
    AudioStream s(0.1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 100,
                  1.0);        // room for many chunks
    s.write(counting(0, 10));  // a chunk waits, nobody bound
    Collected got;
    s.bind(got.consumer());
    // Neither binding nor an empty write hands over the chunk that is already waiting; it stays
    // until a write brings samples.
    s.write(std::vector<float>{});
    EXPECT_TRUE(got.chunks.empty());
    EXPECT_TRUE(s.hasNewChunk());

    int calls = 0;
    // Unbinding from inside the call must be allowed: the running consumer has to outlive it, and
    // the delivery loop has to look at the binding again before the next chunk.
    s.bind([&](const std::vector<float>&, double) {
        ++calls;
        s.unbind();
    });
    s.write(counting(10, 30));  // four chunks ready, but the consumer unbinds after the first
    // The chunk at 0 s was delivered; those at 0.1, 0.2 and 0.3 s stay in the buffer.
    EXPECT_EQ(calls, 1);

    s.bind([](const std::vector<float>&, double) { throw std::runtime_error("consumer failed"); });
    // The exception passes through write to its caller. The chunk counts as read before the
    // consumer runs, so it isn't offered again.
    EXPECT_THROW(s.write(counting(40, 1)), std::runtime_error);
    s.unbind();
    // The chunk at 0.1 s went to the failing consumer; polling goes on with the next one.
    const auto next = s.readChunkIfAvailable();
    ASSERT_TRUE(next);
    EXPECT_DOUBLE_EQ(next->chunkStartTime, 0.2);
    // Converts the samples to the container type asked for and returns what the callable returns,
    // or nothing when no chunk is ready. This chunk starts at sample 30, whose value is 31.
    const auto asDoubles = s.withChunkIfAvailable<std::vector<double>>(
        [](std::vector<double> c, double start) { return c.front() + start; });
    ASSERT_TRUE(asDoubles);
    EXPECT_DOUBLE_EQ(*asDoubles, 31 + 0.3);
}

TEST(AudioStream, AsyncConsumersAndPcmBlocks) {
    AudioStream s(0.1, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    // A promise can be set once, so a second delivery would throw. Waiting on its future makes the
    // test independent of when the consumer runs.
    std::promise<std::pair<std::size_t, double>> delivered;
    s.bindAsync([&](std::vector<float> chunk, double start) { delivered.set_value({chunk.size(), start}); });
    s.write(platform::PcmBlock::mono(counting(0, 1600), 16000));  // already the stream's format
    const auto [size, start] = delivered.get_future().get();
    EXPECT_EQ(size, 1600u);
    EXPECT_EQ(start, 0.0);
    s.unbind();

    AudioStream converted(1.0, std::nullopt, 0, Chunking::useFixedSkip, Startup::waitForFullChunk, 16000);
    converted.writeSampleBuffer(platform::PcmBlock::mono(std::vector<float>(48000, 0.1f), 48000));
    const auto chunk = converted.readChunkIfAvailable();
    ASSERT_TRUE(chunk);
    // Looks at the middle of the chunk, away from both ends, where a resampling filter meets the
    // edge of the signal and a constant level needn't hold.
    EXPECT_NEAR(chunk->chunk[8000], 0.1f, 1e-3f);
}
