#pragma once
// The streaming diarizers' interface as one suite: each diarizer family's test program instantiates
// it with its diarizers (INSTANTIATE_TEST_SUITE_P(Diarizers, StreamingDiarizerContract, ...)).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <memory>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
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

// A rate no device gives is refused in words that say so, by every entry that takes a rate, before
// anything of the stream changes.
TEST_P(StreamingDiarizerContract, RatesNoDeviceGivesAreRefused) {
    const auto diarizer = GetParam().make();
    GetParam().load(*diarizer);
    const auto audio = contractTone(16000);
    using Entry = std::function<void(double)>;
    const std::vector<std::pair<const char*, Entry>> entries = {
        {"addAudio", [&](double rate) { diarizer->addAudio(audio, rate); }},
        {"process", [&](double rate) { diarizer->process(audio, rate); }},
        {"processComplete", [&](double rate) { diarizer->processComplete(audio, rate, std::nullopt, true); }},
        {"enrollSpeaker", [&](double rate) { diarizer->enrollSpeaker(audio, rate, "Ann", false); }},
    };
    for (const auto& [name, entry] : entries) {
        for (const double rate : std::vector<double>{0, -16000, NAN, INFINITY, -INFINITY, 1, 16, 999, 768001, 1e9}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(rate));
            try {
                entry(rate);
                ADD_FAILURE() << "accepted";
            } catch (const DuzudAdeve::AudioConverterError& error) {
                EXPECT_EQ(error.kind(), DuzudAdeve::AudioConverterError::Kind::invalidSampleRate);
                EXPECT_EQ(std::string(error.what()).rfind("The sample rate ", 0), 0u) << error.what();
                EXPECT_NE(std::string(error.what()).find("from 1000 to 768000"), std::string::npos);
            }
            EXPECT_EQ(diarizer->numFramesProcessed(), 0);
            EXPECT_FALSE(diarizer->timeline()->hasSegments());
        }
    }
    for (const double rate : {1000.0, 8000.0, 44100.0, 768000.0}) {
        SCOPED_TRACE(rate);
        EXPECT_NO_THROW(diarizer->addAudio(audio, rate));
    }
}

// A capture at 48 kHz in blocks that do not divide its rate gives the frames and probabilities of the
// same capture pushed at once, and as many frames as the recording at 16 kHz: the stream's one
// resampler loses nothing at block edges, and its held-back delay comes out at the end.
TEST_P(StreamingDiarizerContract, BlocksOfADeviceRateLoseNoFrame) {
    const auto diarizer = GetParam().make();
    GetParam().load(*diarizer);
    const auto atModelRate = contractTone(16000 * 5);
    const auto atDevice = DuzudAdeve::AudioConverter(48000.0, false).resample(atModelRate, 16000.0);
    const auto run = [&](std::size_t block) {
        diarizer->reset();
        for (std::size_t at = 0; at < atDevice.size(); at += block) {
            const auto piece = std::span<const float>(atDevice).subspan(at, std::min(block, atDevice.size() - at));
            diarizer->process(piece, 48000.0);
        }
        diarizer->finalizeSession();
        return diarizer->timeline()->finalizedPredictions();
    };
    const auto whole = run(atDevice.size());
    EXPECT_EQ(run(1000), whole);
    EXPECT_EQ(run(960), whole);
    diarizer->reset();
    diarizer->addAudio(atModelRate);
    diarizer->finalizeSession();
    EXPECT_EQ(diarizer->timeline()->finalizedPredictions().size(), whole.size());
}
