#pragma once
// The streaming diarizers' interface as one suite: each diarizer family's test program instantiates
// it with its diarizers (INSTANTIATE_TEST_SUITE_P(Diarizers, StreamingDiarizerContract, ...)).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "DuzudAdeve/Diarizer/Streaming/Diarizer.h"

// A tone with a little noise, so every model sees changing input.
inline std::vector<float> contractTone(std::size_t samples) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i)
        audio[i] = static_cast<float>(0.2 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0) +
                                      0.05 * std::sin(0.37 * static_cast<double>(i * i % 9973)));
    return audio;
}

// The streaming diarizers' interface as a caller sees it, whichever model is behind it: a table of
// diarizers made unloaded, and how to load each.
struct StreamingDiarizerMaker {
    const char* name;
    std::function<std::unique_ptr<DuzudAdeve::Diarizer>()> make;
    std::function<void(DuzudAdeve::Diarizer&)> load;
};

class StreamingDiarizerContract : public ::testing::TestWithParam<StreamingDiarizerMaker> {};

TEST_P(StreamingDiarizerContract, Lifecycle) {
    const auto diarizer = GetParam().make();
    EXPECT_FALSE(diarizer->isAvailable());
    EXPECT_FALSE(diarizer->targetSampleRate());
    EXPECT_FALSE(diarizer->modelFrameHz());
    EXPECT_FALSE(diarizer->numSpeakers());
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);

    GetParam().load(*diarizer);
    EXPECT_TRUE(diarizer->isAvailable());
    EXPECT_EQ(diarizer->targetSampleRate(), 16000);
    const auto audio = contractTone(static_cast<std::size_t>(*diarizer->targetSampleRate()) * 5);
    diarizer->addAudio({});  // nothing is accepted
    diarizer->addAudio(audio);
    diarizer->process();
    EXPECT_GT(diarizer->numFramesProcessed(), 0);
    EXPECT_TRUE(diarizer->finalizeSession());
    EXPECT_FALSE(diarizer->finalizeSession());

    diarizer->reset();
    EXPECT_EQ(diarizer->numFramesProcessed(), 0);
    EXPECT_EQ(diarizer->timeline()->numFrames(), 0);
    EXPECT_FALSE(diarizer->timeline()->hasSegments());

    const auto timeline = diarizer->processComplete(audio, std::nullopt, std::nullopt, true);
    EXPECT_EQ(timeline, diarizer->timeline());
    EXPECT_GT(timeline->numFinalizedFrames(), 0);
    EXPECT_EQ(timeline->numTentativeFrames(), 0);

    diarizer->cleanup();
    EXPECT_FALSE(diarizer->isAvailable());
}

