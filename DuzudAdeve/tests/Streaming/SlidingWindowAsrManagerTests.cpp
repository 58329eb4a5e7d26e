// The sliding window's schedule and lifecycle over a scripted recogniser: which windows it cuts and
// when, what it keeps buffered, the input it accepts, and its update streams.
#include <gtest/gtest.h>

#include <future>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/src/ASR/Streaming/SlidingWindowAsrManagerInternals.h"
#include "ScriptedWindowRecognizer.h"

namespace {

using namespace streamingtest;
using Internals = SlidingWindowAsrManagerInternals;

struct Fixture {
    std::shared_ptr<WindowScript> script = std::make_shared<WindowScript>();
    std::unique_ptr<SlidingWindowAsrManager> manager;

    explicit Fixture(SlidingWindowAsrConfig config = {}) {
        manager = std::make_unique<SlidingWindowAsrManager>(config, scripted(script));
        manager->loadModels(AsrModels{});
    }
    // `seconds` of position-valued audio in 20-ms blocks.
    void stream(double seconds) {
        const auto total = static_cast<std::int64_t>(seconds * 16000);
        for (std::int64_t at = 0; at < total; at += 320) manager->streamAudio(positions(at, std::min<std::int64_t>(320, total - at)));
    }
    std::vector<SeenWindow> windows() {
        std::lock_guard guard(script->lock);
        return script->windows;
    }
};

TEST(SlidingWindowAsrManager, ThirtySecondsAreDecodedInThreeWindows) {
    Fixture f;
    std::size_t largestBuffer = 0;
    f.script->whileDecoding = [&](const SeenWindow&) {
        largestBuffer = std::max(largestBuffer, Internals::sampleBufferSize(*f.manager));
    };
    f.manager->startStreaming(AudioSource::system);
    EXPECT_EQ(f.manager->source(), AudioSource::system);
    f.stream(30);
    EXPECT_EQ(f.manager->finish(), "");
    const auto windows = f.windows();
    ASSERT_EQ(windows.size(), 3u);
    const std::vector<std::tuple<std::int64_t, std::size_t, int, bool>> expected{
        {0, 208000, 0, false}, {144000, 240000, 112, false}, {272000, 208000, 212, true}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(windows[i].first, std::get<0>(expected[i]));
        EXPECT_EQ(windows[i].size, std::get<1>(expected[i]));
        EXPECT_EQ(windows[i].frameOffset, std::get<2>(expected[i]));
        EXPECT_EQ(windows[i].isLast, std::get<3>(expected[i]));
    }
    // Each window starts from the decoder state the one before it left.
    EXPECT_FALSE(windows[0].decoderMark);
    EXPECT_EQ(windows[1].decoderMark, 1);
    EXPECT_EQ(windows[2].decoderMark, 2);
    EXPECT_LE(largestBuffer, 416000u + 320u);  // 26 s plus one block
}

TEST(SlidingWindowAsrManager, ShortStreamsAndStreamsEndingOnAWindowEnd) {
    {
        Fixture f;
        f.manager->startStreaming();
        f.stream(10);
        f.manager->finish();
        const auto windows = f.windows();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].first, 0);
        EXPECT_EQ(windows[0].size, 160000u);
        EXPECT_TRUE(windows[0].isLast);
    }
    {
        auto config = SlidingWindowAsrConfig::standard();
        config.rightContextSeconds = 0;
        Fixture f(config);
        f.manager->startStreaming();
        f.stream(22);
        f.manager->finish();
        const auto windows = f.windows();
        ASSERT_EQ(windows.size(), 2u);  // nothing left to flush
        EXPECT_FALSE(windows[1].isLast);
        EXPECT_EQ(windows[1].first, 144000);
    }
    {
        Fixture f;
        EXPECT_EQ(f.manager->finish(), "");  // never started
        EXPECT_TRUE(f.windows().empty());
    }
}

TEST(SlidingWindowAsrManager, BlocksInTheTargetFormatAreTakenAsTheyAreOthersConverted) {
    Fixture f;
    f.manager->startStreaming();
    f.manager->streamAudio(positions(0, 8000));
    auto stereo = platform::PcmBlock::make({platform::SampleFormat::float32, true, 2, 48000}, 48000);
    f.manager->streamAudio(stereo);
    f.manager->finish();
    const auto windows = f.windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].size, 8000u + 16000u);
    EXPECT_EQ(windows[0].first, 0);
}

TEST(SlidingWindowAsrManager, StartingNeedsModelsAndAWindowTheModelTakes) {
    SlidingWindowAsrManager unloaded({}, scripted(std::make_shared<WindowScript>()));
    EXPECT_THROW(unloaded.startStreaming(), ASRError);
    Fixture wide(SlidingWindowAsrConfig::custom(12, 0.85));
    EXPECT_THROW(wide.manager->startStreaming(), SlidingWindowAsrError);
    Fixture twice;
    twice.manager->startStreaming();
    EXPECT_THROW(twice.manager->startStreaming(), SlidingWindowAsrError);
}

TEST(SlidingWindowAsrManager, OnlyTheLatestUpdateStreamReceivesAndCancelEndsIt) {
    Fixture f;
    f.script->answers.push_back(tokens({0}, {2}, {0.9f}));
    const auto first = f.manager->transcriptionUpdates();
    const auto second = f.manager->transcriptionUpdates();
    EXPECT_FALSE(first->next());  // ended, and nothing came
    f.manager->startStreaming();
    f.stream(1);
    f.manager->finish();
    const auto update = second->next();
    ASSERT_TRUE(update);
    EXPECT_EQ(update->text, "hello");
    // finish() leaves the stream open: a window after a reset still arrives on it.
    f.manager->reset();
    Internals::processWindow(*f.manager, std::vector<float>(16000), 0, true);
    ASSERT_TRUE(second->next());
    f.manager->cancel();
    EXPECT_FALSE(second->next());
}

TEST(SlidingWindowAsrManager, TheTranscriptComesFromEveryKeptToken) {
    Fixture f;
    f.script->answers.push_back(tokens({0, 1}, {3, 8}, {0.95f, 0.95f}));
    f.script->answers.push_back(tokens({2, 5}, {4, 9}, {0.4f, 0.4f}));
    const auto updates = f.manager->transcriptionUpdates();
    f.manager->startStreaming();
    f.stream(20);
    EXPECT_EQ(f.manager->finish(), "hello world agains");
    const auto one = updates->next();
    const auto two = updates->next();
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(one->isConfirmed);  // 13 s received, confident
    EXPECT_FALSE(two->isConfirmed);
    EXPECT_EQ(two->tokenIds, (std::vector<int>{2, 5}));
    EXPECT_EQ(two->tokens(), (std::vector<std::string>{" again", "s"}));
    // A confirmed window promotes what came before it (nothing here) and stays volatile itself.
    EXPECT_EQ(f.manager->confirmedTranscript(), "");
    EXPECT_EQ(f.manager->volatileTranscript(), "hello world agains");
    EXPECT_EQ(f.windows()[1].previousTokens, (std::vector<int>{0, 1}));
}

// The input queue never blocks the audio thread; a recogniser slower than the audio makes it grow, which
// is logged once past 60 s of waiting audio and again once it has drained.
TEST(SlidingWindowAsrManager, ABacklogIsReportedOnceAndWhenDrained) {
    Fixture f;
    std::promise<void> release;
    auto released = release.get_future().share();
    f.script->whileDecoding = [released](const SeenWindow&) { released.wait(); };
    DuzudAdeve::testing::LogCapture log;
    f.manager->startStreaming();
    f.stream(80);  // the first window blocks at 13 s; the rest waits in the queue
    release.set_value();
    f.manager->finish();
    EXPECT_EQ(log.count("Audio input backlog passed 60 s"), 1u);
    EXPECT_EQ(log.count("Audio input backlog drained"), 1u);
    EXPECT_GE(Internals::largestBacklogSeconds(*f.manager), 60.0);
}

}  // namespace
