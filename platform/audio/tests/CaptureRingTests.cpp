#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>

#include "platform/audio/CaptureRing.h"

using namespace platform;

namespace {

const CaptureFormat kStereo{48000, 2};

TEST(CaptureRingTest, SplitsLargeBlocksAndDropsWhenFull) {
    CaptureRing ring(3, 8);  // 3 slots of 4 stereo frames
    std::vector<float> block(2 * 10);
    std::iota(block.begin(), block.end(), 0.0f);
    auto t = std::chrono::system_clock::time_point(std::chrono::seconds(5));
    EXPECT_TRUE(ring.push(block.data(), 10, kStereo, t));  // 4 + 4 + 2 frames

    std::vector<float> seen;
    std::vector<uint32_t> sizes;
    while (const CapturedBlock* b = ring.front()) {
        EXPECT_EQ(b->format, kStereo);
        EXPECT_EQ(b->capturedAt, t);
        sizes.push_back(b->frames);
        seen.insert(seen.end(), b->samples, b->samples + b->frames * 2);
        ring.pop();
    }
    EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 4, 2}));
    EXPECT_EQ(seen, block);

    // With nothing consumed, a fourth slot is not there: the rest is dropped and counted.
    EXPECT_TRUE(ring.push(block.data(), 8, kStereo, t));
    EXPECT_FALSE(ring.push(block.data(), 8, kStereo, t));
    EXPECT_EQ(ring.dropped(), 1u);
    EXPECT_TRUE(ring.push(block.data(), 0, kStereo, t));  // empty blocks are no-ops
}

TEST(CaptureRingTest, TheBlockAfterADropReportsTheFramesLost) {
    CaptureRing ring(2, 8);  // 2 slots of 4 stereo frames
    std::vector<float> block(2 * 6, 1.0f);
    EXPECT_TRUE(ring.push(block.data(), 4, kStereo, {}));
    EXPECT_FALSE(ring.push(block.data(), 6, kStereo, {}));  // 4 stored, 2 lost
    EXPECT_FALSE(ring.push(block.data(), 3, kStereo, {}));  // 3 more lost
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(ring.front()->droppedFramesBefore, 0u);
    ring.pop();
    ring.pop();
    EXPECT_TRUE(ring.push(block.data(), 1, kStereo, {}));
    ASSERT_NE(ring.front(), nullptr);
    EXPECT_EQ(ring.front()->droppedFramesBefore, 5u);
    ring.pop();
    EXPECT_TRUE(ring.push(block.data(), 1, kStereo, {}));
    EXPECT_EQ(ring.front()->droppedFramesBefore, 0u);  // reported once
}

// A stop that comes between the worker's last look at the ring and its wait must still end it.
TEST(CaptureWorkerTest, StoppingRightAfterStartNeverHangs) {
    // The lost wake-up showed within a few thousand cycles; each cycle starts and joins a thread,
    // which costs a sanitizer build milliseconds, so more cycles only slow the suite.
    for (int i = 0; i < 20000; ++i) {
        CaptureWorker worker([](const CapturedBlock&) {}, 2, 2);
    }
}

TEST(CaptureWorkerTest, DeliversEveryBlockInOrderAcrossThreads) {
    constexpr int kBlocks = 20000;
    std::atomic<int> next{0};
    std::atomic<bool> inOrder{true};
    {
        CaptureWorker worker(
            [&](const CapturedBlock& b) {
                if (int(b.samples[0]) != next.load()) inOrder = false;
                next.fetch_add(1);
            },
            8, 64);
        std::thread producer([&] {
            for (int i = 0; i < kBlocks; ++i) {
                float sample[2] = {float(i), float(i)};
                // Retry a dropped block, so the test can check that every block arrives once.
                while (!worker.push(sample, 1, kStereo, {})) std::this_thread::yield();
            }
        });
        producer.join();
        while (next.load() < kBlocks) std::this_thread::yield();
    }
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(next.load(), kBlocks);
}

TEST(CaptureWorkerTest, DestructionDrainsWhatWasQueued) {
    int delivered = 0;
    {
        CaptureWorker worker([&](const CapturedBlock&) { ++delivered; }, 16, 64);
        float s[2] = {0, 0};
        for (int i = 0; i < 10; ++i) worker.push(s, 1, kStereo, {});
    }
    EXPECT_EQ(delivered, 10);
}

}  // namespace
