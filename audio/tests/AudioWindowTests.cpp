#include <gtest/gtest.h>

#include <numeric>

#include "audio/Files/AudioFileWriter.h"
#include "audio/Buffers/AudioRingBuffer.h"
#include "audio/Buffers/AudioWindowSource.h"
#include "audio/Files/TranscriptionAudioSink.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanAudio;
using platform::testing::ScratchFolder;

namespace {

// Sample p of the recording is (p mod 30000) / 32768: distinct, exact in 16-bit files, and easy to
// check by position.
float valueAt(std::int64_t p) {
    return static_cast<float>(p % 30000) / 32768.0f;
}

std::vector<float> positions(std::int64_t from, std::int64_t count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) out[i] = valueAt(from + i);
    return out;
}

}  // namespace

TEST(AudioRingBuffer, CapacityRule) {
    EXPECT_EQ(AudioRingBuffer(60, 16000).capacity(), 960000);
    EXPECT_EQ(AudioRingBuffer(0, 16000).capacity(), 1);
    EXPECT_EQ(AudioRingBuffer(0.0001, 16000).capacity(), 1);  // product 1.6 < 2
    EXPECT_EQ(AudioRingBuffer(0.000125, 16000).capacity(), 2);
}

TEST(AudioRingBuffer, WrapsAroundAndServesWindowsInTimeOrder) {
    AudioRingBuffer ring(1, 10);  // 10 samples
    ring.append(positions(0, 7));
    ring.append(positions(7, 6));  // wraps: positions 3 … 12 resident
    EXPECT_EQ(ring.availableRange(), (AudioRingBuffer::Range{3, 13}));
    EXPECT_EQ(ring.read(8, 5), positions(8, 5));  // crosses the end of storage
    EXPECT_EQ(ring.read(3, 10), positions(3, 10));
    EXPECT_EQ(ring.missedReads(), 0);
    EXPECT_FALSE(ring.read(2, 3));   // overwritten
    EXPECT_FALSE(ring.read(10, 4));  // one past the newest sample
    EXPECT_EQ(ring.missedReads(), 2);
    EXPECT_TRUE(ring.read(10, 3));  // ends exactly at the newest
    EXPECT_FALSE(ring.read(5, 0));
    EXPECT_FALSE(ring.read(-1, 2));
    EXPECT_EQ(ring.missedReads(), 2);  // refusals of bad arguments are not misses
    EXPECT_TRUE(ring.isResident(3));
    EXPECT_FALSE(ring.isResident(2));
    EXPECT_TRUE(ring.isResident(100));  // not yet written also answers true
    EXPECT_DOUBLE_EQ(ring.secondsBehind(3), 1.0);
    EXPECT_DOUBLE_EQ(ring.secondsBehind(20), 0.0);
}

TEST(AudioRingBuffer, OversizeBlockKeepsItsTailAndCountsEverySample) {
    AudioRingBuffer ring(1, 10);
    ring.append(positions(0, 3));
    ring.append(positions(3, 25));
    EXPECT_EQ(ring.writtenSamples(), 28);
    EXPECT_EQ(ring.read(18, 10), positions(18, 10));
    EXPECT_FALSE(ring.read(5, 3));
    EXPECT_EQ(ring.missedReads(), 1);
    ring.append({});
    EXPECT_EQ(ring.writtenSamples(), 28);
}

TEST(AudioRingBuffer, MillisecondWindowsTruncateToPositions) {
    AudioRingBuffer ring(10, 16000);
    ring.append(positions(0, 16000));
    EXPECT_EQ(ring.readMilliseconds(250, 500), positions(4000, 4000));
    EXPECT_FALSE(ring.readMilliseconds(900, 1001));
    EXPECT_EQ(samplePosition(1, 22050), 22);  // 22.05 truncated
}

TEST(AudioWindowSource, MemoryFileAndSplitWindows) {
    ScratchFolder dir("window");
    const auto url = dir / "remote.wav";
    auto ring = std::make_shared<AudioRingBuffer>(2, 16000);  // 2 s in memory
    AudioWindowSource source(ring, url, 16000);
    {
        TranscriptionAudioSink sink(ring, url);
        for (std::int64_t p = 0; p < 5 * 16000; p += 1600) sink.append(positions(p, 1600));
        // The file keeps growing while windows are read: nothing is closed yet.
        EXPECT_TRUE(source.samples(5000, 5000).samples.empty());
        EXPECT_EQ(source.samples(5000, 5000).origin, AudioWindowSource::Origin::memory);

        const auto recent = source.samples(3500, 4500);
        EXPECT_EQ(recent.origin, AudioWindowSource::Origin::memory);
        EXPECT_EQ(recent.samples, positions(56000, 16000));

        const auto old = source.samples(1000, 2000);
        EXPECT_EQ(old.origin, AudioWindowSource::Origin::file);
        EXPECT_EQ(old.samples, positions(16000, 16000));

        // Oldest resident sample is at 3 s: file up to 4 s (one second past it), ring after that.
        const auto straddling = source.samples(2500, 4800);
        EXPECT_EQ(straddling.origin, AudioWindowSource::Origin::file);
        EXPECT_EQ(straddling.samples, positions(40000, 36800));
        EXPECT_DOUBLE_EQ(source.secondsBehind(4000), 1.0);

        // A track that began later is read after silence, from wherever its window lies.
        struct Case {
            std::int64_t from, to;
            std::vector<float> expected;
        };
        for (const Case& c : {Case{3500, 4500, positions(56000, 16000)}, Case{1000, 2000, positions(16000, 16000)},
                              Case{2500, 4800, positions(40000, 36800)}, Case{5000, 5000, {}}}) {
            SCOPED_TRACE(c.from);
            auto expected = std::vector<float>(8000, 0.0f);
            expected.insert(expected.end(), c.expected.begin(), c.expected.end());
            EXPECT_EQ(source.samples(c.from, c.to, 8000).samples, expected);
        }
        sink.close();
        sink.append(positions(80000, 1600));  // after close: the ring only
    }
    EXPECT_EQ(ring->writtenSamples(), 81600);
    EXPECT_EQ(source.samples(5000, 5100).samples, positions(80000, 1600));
}

TEST(AudioWindowSource, UnavailableWindowsAndFileTolerance) {
    auto ring = std::make_shared<AudioRingBuffer>(1, 16000);
    ring->append(positions(0, 3 * 16000));
    try {
        AudioWindowSource(ring, std::nullopt, 16000).samples(1000, 2000);
        FAIL();
    } catch (const AudioWindowSource::WindowError& e) {
        EXPECT_EQ(e.startMs(), 1000);
        EXPECT_EQ(e.endMs(), 2000);
        EXPECT_STREQ(e.what(), "Audio from 1000ms to 2000ms is neither in memory nor in the recording.");
    }
    EXPECT_DOUBLE_EQ(AudioWindowSource(nullptr, std::nullopt, 16000).secondsBehind(0), 0.0);

    ScratchFolder dir("tolerance");
    struct Case {
        std::int64_t written;  // samples in the file
        bool served;
    };
    // A 1000 ms window expects 16000 samples; up to 800 short is padded, 801 short fails.
    for (const Case c : {Case{15200, true}, Case{15199, false}, Case{20000, true}}) {
        SCOPED_TRACE(c.written);
        const auto url = dir / ("t" + std::to_string(c.written) + ".wav");
        {
            AudioFileWriter w(url, 16000);
            w.append(positions(0, c.written));
        }
        AudioWindowSource fileOnly(nullptr, url, 16000);
        if (!c.served) {
            EXPECT_THROW(fileOnly.samples(0, 1000), AudioWindowSource::WindowError);
            continue;
        }
        const auto w = fileOnly.samples(0, 1000);
        ASSERT_EQ(w.samples.size(), 16000u);
        const auto n = std::min<std::int64_t>(c.written, 16000);
        EXPECT_EQ(std::vector<float>(w.samples.begin(), w.samples.begin() + n), positions(0, n));
        EXPECT_TRUE(std::all_of(w.samples.begin() + n, w.samples.end(), [](float v) { return v == 0.0f; }));
    }
}
