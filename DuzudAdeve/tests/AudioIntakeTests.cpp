// The streaming models' way in: one resampler per stream, whatever the blocks, over the two-voice
// recording of espeak-ng speech at the rates capture devices give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioIntake.h"
#include "platform/audio/PcmBlock.h"
#include "platform/audio/Resampler.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;

namespace {

const std::filesystem::path recording = std::filesystem::path(TWO_VOICES_FIXTURES) / "two-voices.wav";

// Ten seconds of the recording at `rate`, as a device would capture it.
std::vector<float> capture(double rate) {
    auto audio = AudioConverter(rate, false).resampleAudioFile(recording);
    audio.resize(static_cast<std::size_t>(10 * rate));
    return audio;
}

std::vector<float> inBlocks(AudioIntake& intake, std::span<const float> audio, std::size_t block, double rate) {
    std::vector<float> out;
    for (std::size_t at = 0; at < audio.size(); at += block)
        intake.push(audio.subspan(at, std::min(block, audio.size() - at)), rate, out);
    intake.finish(out);
    return out;
}

}  // namespace

// Blocks of any size, those that divide the rate and those that do not, give the samples of the whole
// capture converted at once, and as many as the rate promises.
TEST(AudioIntake, BlocksOfAnySizeGiveTheWholeConversion) {
    struct Case {
        double rate;
        std::vector<std::size_t> blocks;
    };
    for (const auto& c : {Case{48000, {960, 1000, 4096, 1}}, Case{44100, {882, 1024, 7}}, Case{8000, {160, 333}}}) {
        const auto audio = capture(c.rate);
        const auto whole = platform::Resampler::resample(audio, c.rate, 16000);
        EXPECT_EQ(static_cast<std::int64_t>(whole.size()),
                  AudioIntake::outputLength(static_cast<std::int64_t>(audio.size()), c.rate, 16000));
        for (const auto block : c.blocks) {
            SCOPED_TRACE(std::to_string(c.rate) + " Hz in blocks of " + std::to_string(block));
            AudioIntake intake(16000);
            EXPECT_EQ(inBlocks(intake, audio, block, c.rate), whole);
        }
    }
}

// The filter's delay is held back until the end; a rate that changes ends the previous rate's filter
// first; audio at the target rate passes unchanged; a reset forgets what the filter holds.
TEST(AudioIntake, HeldBackAudioRateChangesAndReset) {
    const auto at48 = capture(48000), at44 = capture(44100);
    AudioIntake intake(16000);
    std::vector<float> out;
    intake.push(std::span(at48).first(48000), 48000.0, out);
    EXPECT_LT(out.size(), 16000u);
    EXPECT_GT(out.size(), 15000u);

    const std::vector<float> plain(160, 0.25f);
    intake.push(plain, std::nullopt, out);  // already at 16 kHz: the 48 kHz filter ends first
    intake.push(std::span(at44).first(44100), 44100.0, out);
    intake.finish(out);
    auto expected = platform::Resampler::resample(std::span(at48).first(48000), 48000, 16000);
    expected.insert(expected.end(), plain.begin(), plain.end());
    const auto tail = platform::Resampler::resample(std::span(at44).first(44100), 44100, 16000);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(out, expected);

    out.clear();
    intake.push(std::span(at48).first(4800), 48000.0, out);
    intake.reset();
    out.clear();
    EXPECT_EQ(inBlocks(intake, at48, 960, 48000), platform::Resampler::resample(at48, 48000, 16000));
}

// Interleaved 16-bit stereo, as a sound server hands it, is averaged to one channel and converted by
// the same stream filter.
TEST(AudioIntake, DeviceBlocksAreMixedThenConverted) {
    const auto audio = capture(48000);
    AudioIntake blocks(16000), plain(16000);
    std::vector<float> fromBlocks, mono;
    for (std::size_t at = 0; at < audio.size(); at += 1000) {
        const auto piece = std::span<const float>(audio).subspan(at, std::min<std::size_t>(1000, audio.size() - at));
        auto block = platform::PcmBlock::make({platform::SampleFormat::int16, true, 2, 48000},
                                              static_cast<std::int64_t>(piece.size()));
        auto* samples = block.data<std::int16_t>();
        for (std::size_t i = 0; i < piece.size(); ++i)
            samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(piece[i] * 16384.0f));
        blocks.push(block, fromBlocks);
        mono.clear();
        block.appendMonoMix(mono);
        std::vector<float> ignored;
        plain.push(mono, 48000.0, ignored);
    }
    blocks.finish(fromBlocks);
    ASSERT_EQ(fromBlocks.size(), 160000u);
    std::vector<float> mixed;
    for (std::size_t at = 0; at < audio.size(); ++at)
        mixed.push_back(static_cast<float>(std::lround(audio[at] * 16384.0f)) / 32768.0f);
    EXPECT_EQ(fromBlocks, platform::Resampler::resample(mixed, 48000, 16000));
}

// Rates no device gives are refused in words that say what is wrong, before anything is converted;
// the ends of the range are accepted.
TEST(AudioIntake, RatesNoDeviceGivesAreRefused) {
    const std::vector<float> audio(480, 0.1f);
    for (const double rate : std::vector<double>{0, -16000, NAN, INFINITY, -INFINITY, 1, 16, 999.5, 768000.5, 1e12}) {
        SCOPED_TRACE(rate);
        AudioIntake intake(16000);
        std::vector<float> out;
        try {
            intake.push(audio, rate, out);
            ADD_FAILURE() << "accepted";
        } catch (const AudioConverterError& error) {
            EXPECT_EQ(error.kind(), AudioConverterError::Kind::invalidSampleRate);
            EXPECT_EQ(std::string(error.what()).rfind("The sample rate ", 0), 0u);
            EXPECT_NE(
                std::string(error.what()).find(" Hz is not an audio rate: give it in hertz, from 1000 to 768000."),
                std::string::npos)
                << error.what();
            EXPECT_EQ(std::string(error.what()).find("CMSampleBuffer"), std::string::npos);
        }
        EXPECT_TRUE(out.empty());
        EXPECT_THROW(intake.push(platform::PcmBlock::mono(audio, rate), out), AudioConverterError);
        EXPECT_THROW(AudioConverter().resample(audio, rate), AudioConverterError);
    }
    EXPECT_STREQ(AudioConverterError::invalidSampleRate(16).what(),
                 "The sample rate 16 Hz is not an audio rate: give it in hertz, from 1000 to 768000.");
    for (const double rate : {1000.0, 768000.0}) {
        AudioIntake intake(16000);
        std::vector<float> out;
        intake.push(audio, rate, out);
        intake.finish(out);
        EXPECT_EQ(static_cast<std::int64_t>(out.size()), AudioIntake::outputLength(480, rate, 16000));
    }
    EXPECT_THROW(AudioIntake(0), AudioConverterError);
}

// Blocks that must be answered at once (each diarized as it comes) are converted with the input before
// them: every block's start is the whole conversion's, as many samples arrive as the rate promises, and
// only each block's last stretch, whose future is not yet known, differs from the whole.
TEST(AudioIntake, BlocksAnsweredAtOnceContinueTheStream) {
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const auto audio = capture(rate);
        const auto whole = platform::Resampler::resample(audio, rate, 16000);
        const auto block = static_cast<std::size_t>(rate * 1.5);
        AudioIntake intake(16000);
        std::vector<float> out;
        std::vector<std::size_t> blockEnds;
        for (std::size_t at = 0; at < audio.size(); at += block) {
            intake.pushAtOnce(std::span(audio).subspan(at, std::min(block, audio.size() - at)), rate, false, out);
            blockEnds.push_back(out.size());
        }
        ASSERT_EQ(out.size(), whole.size());
        // The filter reaches some 40 ms ahead: the last 50 ms of each block are converted without it.
        std::size_t compared = 0;
        for (std::size_t i = 0, b = 0; i < out.size(); ++i) {
            while (b < blockEnds.size() && i >= blockEnds[b]) ++b;
            if (b < blockEnds.size() && blockEnds[b] - i <= 800) continue;
            ASSERT_NEAR(out[i], whole[i], 1e-4) << "sample " << i;
            ++compared;
        }
        EXPECT_GT(compared, out.size() * 9 / 10);

        // A restart begins a new stream, as a first block does.
        std::vector<float> restarted;
        intake.pushAtOnce(std::span(audio).first(block), rate, true, restarted);
        std::vector<float> first;
        AudioIntake fresh(16000);
        fresh.pushAtOnce(std::span(audio).first(block), rate, false, first);
        EXPECT_EQ(restarted, first);
    }
}
