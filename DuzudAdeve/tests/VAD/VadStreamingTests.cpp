// Streaming speech events: the two-threshold hysteresis step by step, event positions and times, and
// closing a stream that ends inside speech.
#include <gtest/gtest.h>

#include <random>

#include "DuzudAdeve/VAD/VadManager.h"
#include "ScriptedVad.h"

namespace {

using namespace DuzudAdeve;
using Kind = VadStreamEvent::Kind;

// steps[i] holds the event and the state right after chunk i; state is the one to carry on from.
struct Run {
    std::vector<VadStreamResult> steps;
    VadStreamState state;
};

// The audio is all zeros, since the probabilities come from the script and only the length of a
// chunk matters. Each call must get the state the previous one returned, or the sample count and
// the open speech would start over.
Run stream(VadManager& manager, std::size_t chunks, std::size_t length = 4096, bool seconds = false, int resolution = 1) {
    Run run{{}, manager.makeStreamState()};
    for (std::size_t i = 0; i < chunks; ++i) {
        run.steps.push_back(
            manager.processStreamingChunk(std::vector<float>(length), run.state, VadSegmentationConfig{}, seconds, resolution));
        run.state = run.steps.back().state;
    }
    return run;
}

TEST(VadStreaming, StartsAndEndsWhereTheRulesPutThem) {
    {
        VadManager manager(VadConfig{}, vadtest::scriptedVad({0.9f}));
        const auto run = stream(manager, 1);
        ASSERT_TRUE(run.steps[0].event);
        EXPECT_EQ(run.steps[0].event->kind, Kind::speechStart);
        // Chunk 0 begins at sample 0 and the 1,600 samples of padding would put the start at
        // -1600, so it is held at 0.
        EXPECT_EQ(run.steps[0].event->sampleIndex, 0);
        EXPECT_FALSE(run.steps[0].event->time);
    }
    {
        VadManager manager(VadConfig{}, vadtest::scriptedVad({0, 0, 0, 0.9f}));
        const auto run = stream(manager, 4);
        ASSERT_TRUE(run.steps[3].event);
        // Chunk 3 begins at 3 × 4096 = 12288, and the padding moves the start back by 1600.
        EXPECT_EQ(run.steps[3].event->sampleIndex, 10688);
    }
    // Speech in chunks 0-4, silence from chunk 5: pending at 24576, the end reported after chunk 8.
    for (const auto& [resolution, time] : {std::pair{1, 1.4}, std::pair{3, 1.38}}) {
        VadManager manager(VadConfig{}, vadtest::scriptedVad({0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.1f}));
        const auto run = stream(manager, 9, 4096, true, resolution);
        // The mark is the end of the first silent chunk, 6 × 4096. After chunk 7 the silence has
        // lasted 32768 − 24576 = 8192 samples, still too short; chunk 8 makes it 12288, which is
        // enough.
        EXPECT_EQ(run.steps[5].state.tempEndSample, 24576);
        for (int i : {1, 2, 3, 4, 5, 6, 7}) EXPECT_FALSE(run.steps[i].event) << i;
        ASSERT_TRUE(run.steps[8].event);
        EXPECT_TRUE(run.steps[8].event->isEnd());
        EXPECT_FALSE(run.steps[8].event->isStart());
        // Back over the silent chunk, then forward by the padding: 24576 − 4096 + 1600 = 22080, or
        // 1.38 s at 16 kHz. One decimal makes that 1.4.
        EXPECT_EQ(run.steps[8].event->sampleIndex, 22080);
        EXPECT_DOUBLE_EQ(*run.steps[8].event->time, time);
        EXPECT_FALSE(run.state.triggered);
        EXPECT_FALSE(run.state.tempEndSample);
    }
}

TEST(VadStreaming, BetweenTheThresholdsNothingChanges) {
    VadManager manager(VadConfig{}, vadtest::scriptedVad({0.9f, 0.1f, 0.8f, 0.9f, 0.1f}));
    const auto run = stream(manager, 5);
    EXPECT_EQ(run.steps[1].state.tempEndSample, 8192);
    EXPECT_EQ(run.steps[2].state.tempEndSample, 8192);  // 0.8 keeps the pending silence
    EXPECT_FALSE(run.steps[3].state.tempEndSample);     // 0.9 clears it, without an event
    EXPECT_FALSE(run.steps[3].event);
    EXPECT_TRUE(run.steps[3].state.triggered);
    // The cleared silence leaves nothing behind: the new mark is the end of chunk 4, 5 × 4096, not
    // the old 8192.
    EXPECT_EQ(run.steps[4].state.tempEndSample, 20480);
}

TEST(VadStreaming, ProcessedSamplesCountTrueLengths) {
    VadManager manager(VadConfig{}, vadtest::scriptedVad({0.1f}));
    auto state = manager.makeStreamState();
    EXPECT_EQ(state, VadStreamState::initial());
    // 100 + 5000 + 0 + 4096 = 9196: short, long and empty chunks count for what they hold, or
    // positions would drift from the audio.
    for (std::size_t length : {100u, 5000u, 0u, 4096u}) state = manager.processStreamingChunk(std::vector<float>(length), state).state;
    EXPECT_EQ(state.processedSamples, 9196);
}

TEST(VadStreaming, OnRandomProbabilitiesStartsAndEndsAlternate) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> probability(0.0f, 1.0f);
    std::vector<float> script(400);
    for (auto& p : script) p = probability(random);
    VadManager manager(VadConfig{}, vadtest::scriptedVad(script));
    auto state = manager.makeStreamState();
    std::optional<Kind> last;
    int events = 0;
    std::int64_t previous = -1;
    for (std::size_t i = 0; i < script.size(); ++i) {
        // Lengths run from 1000 to 5200 samples, so they fall on both sides of 4096.
        const auto step = manager.processStreamingChunk(std::vector<float>(1000 + (i % 7) * 700), state);
        state = step.state;
        if (!step.event) continue;
        ++events;
        EXPECT_NE(step.event->isStart(), step.event->isEnd());
        if (last) EXPECT_NE(*last, step.event->kind);
        else EXPECT_TRUE(step.event->isStart());
        EXPECT_GE(step.event->sampleIndex, 0);
        EXPECT_LE(step.event->sampleIndex, state.processedSamples);
        last = step.event->kind;
        previous = step.event->sampleIndex;
    }
    // Without enough events the checks in the loop would pass while testing nothing.
    EXPECT_GT(events, 10);
    (void)previous;
}

TEST(VadStreaming, FinishingClosesAStreamThatEndsInsideSpeech) {
    VadManager manager(VadConfig{}, vadtest::scriptedVad({0.9f, 0.9f, 0.9f, 0.9f, 0.9f, 0.1f}));
    // Idle: nothing to close.
    EXPECT_FALSE(manager.finishStreaming(VadStreamState::initial()));
    // Inside speech with a pending silence: where the steps would have put the end.
    auto run = stream(manager, 7);
    ASSERT_TRUE(run.state.triggered);
    const auto pending = manager.finishStreaming(run.state, VadSegmentationConfig{}, true, 2);
    ASSERT_TRUE(pending);
    EXPECT_TRUE(pending->isEnd());
    EXPECT_EQ(pending->sampleIndex, 22080);
    EXPECT_DOUBLE_EQ(*pending->time, 1.38);
    // Speech to the last sample: the end of the stream, never past it.
    VadStreamState speaking = VadStreamState::initial();
    speaking.triggered = true;
    speaking.processedSamples = 5000;
    EXPECT_EQ(manager.finishStreaming(speaking)->sampleIndex, 5000);
    speaking.tempEndSample = 4800;
    // 4800 − 4096 + 1600 = 2304, the same sum as for an end found while streaming.
    EXPECT_EQ(manager.finishStreaming(speaking)->sampleIndex, 2304);
    VadSegmentationConfig wide;
    wide.speechPadding = 1.0;
    // One second of padding gives 4800 − 4096 + 16000 = 16704, past the 5000 samples heard, so the
    // end is held at 5000.
    EXPECT_EQ(manager.finishStreaming(speaking, wide)->sampleIndex, 5000);
}

}  // namespace
