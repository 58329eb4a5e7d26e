/*
 * Feeds synthetic audio to CaptureConverter and checks the 16 kHz mono it returns: duration,
 * pitch, level, channel averaging, silence in place of lost frames, and refusal of unusable
 * formats. tone() makes interleaved input, convertInBlocks() passes it on in pieces as a capture
 * would, and frequency() measures the result. A converter carries state from one block to the
 * next, so each signal gets a converter of its own and its blocks go in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/audio/CaptureConverter.h"

using namespace platform;

namespace {

// Puts the same value on every channel, interleaved, so averaging the channels gives the tone back
// at its own amplitude.
std::vector<float> tone(double rate, uint32_t channels, double seconds, double hz, float amplitude = 0.5f) {
    const auto frames = std::size_t(rate * seconds);
    std::vector<float> out(frames * channels);
    for (std::size_t f = 0; f < frames; ++f)
        for (uint32_t c = 0; c < channels; ++c)
            out[f * channels + c] = amplitude * float(std::sin(2 * std::numbers::pi * hz * double(f) / rate));
    return out;
}

// Zero crossings per second estimate the frequency of a pure tone.
double frequency(const std::vector<float>& x, double rate) {
    // Zero counts as positive, so a sample of exactly 0 between two signs makes one crossing, not
    // two. A period has two crossings: about 2000 in one second mean 1000 Hz.
    int crossings = 0;
    for (std::size_t i = 1; i < x.size(); ++i)
        if ((x[i - 1] < 0) != (x[i] < 0)) ++crossings;
    return crossings / 2.0 / (double(x.size()) / rate);
}

std::vector<float> convertInBlocks(CaptureConverter& converter, const std::vector<float>& input, uint32_t blockFrames) {
    const uint32_t ch = converter.source().channels;
    std::vector<float> all, part;
    for (std::size_t f = 0; f < input.size() / ch; f += blockFrames) {
        // The last block takes what is left: 96000 frames in blocks of 1024 end with one of 768.
        // Pointer offsets are in samples, hence the factor ch, while counts are in frames.
        auto n = uint32_t(std::min<std::size_t>(blockFrames, input.size() / ch - f));
        converter.convert(input.data() + f * ch, n, part);
        // Relies on convert() leaving only this block's output in `part`; the vector is reused for
        // every block.
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(CaptureConverterTest, KeepsDurationAndPitchAcrossBlockSizesAndFormats) {
    struct Case {
        CaptureFormat format;
        uint32_t block;
    };
    for (const Case& c : {Case{{48000, 2}, 1024}, Case{{44100, 1}, 441}, Case{{48000, 6}, 2048}, Case{{16000, 1}, 160},
                          Case{{96000, 2}, 4096}}) {
        CaptureConverter converter(c.format, 16000);
        auto input = tone(c.format.sampleRate, c.format.channels, 2.0, 1000);
        auto out = convertInBlocks(converter, input, c.block);
        // The resampler holds back a few tens of milliseconds at the end.
        EXPECT_NEAR(double(out.size()), 32000.0, 800.0) << c.format.sampleRate << "x" << c.format.channels;
        // Drops 100 ms at each end, where the resampler starts up and runs out. Over the remaining
        // 1.8 seconds or so, one miscounted crossing shifts the estimate by about 0.3 Hz, well
        // inside the tolerance of 5.
        std::vector<float> steady(out.begin() + 1600, out.end() - 1600);
        EXPECT_NEAR(frequency(steady, 16000), 1000.0, 5.0);
        float peak = 0;
        for (float s : steady) peak = std::max(peak, std::abs(s));
        EXPECT_NEAR(peak, 0.5f, 0.03f);  // the channel average keeps a tone common to all channels
    }
}

// Source and target rates are equal, so three frames in give three values out, each the mean of
// its pair: (1 + 0) / 2 = 0.5, (0.5 - 0.5) / 2 = 0 and (-1 - 1) / 2 = -1.
TEST(CaptureConverterTest, AveragesChannels) {
    CaptureConverter converter({16000, 2}, 16000);
    std::vector<float> out;
    const float block[] = {1.0f, 0.0f, 0.5f, -0.5f, -1.0f, -1.0f};
    EXPECT_TRUE(converter.convert(block, 3, out));
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.0f, -1.0f}));
}

// Lost frames replaced by silence keep the track as long as the audio that was captured.
TEST(CaptureConverterTest, SilenceForLostFramesKeepsTheTrackLength) {
    CaptureConverter whole({48000, 2}, 16000), gapped({48000, 2}, 16000);
    auto input = tone(48000, 2, 2.0, 1000);
    const auto reference = convertInBlocks(whole, input, 1024);
    std::vector<float> out, part;
    const uint32_t frames = uint32_t(input.size() / 2);
    gapped.convert(input.data(), frames / 2, part);
    out.insert(out.end(), part.begin(), part.end());
    // Counted in frames at the source rate: 24000 of them stand for 8000 output samples.
    ASSERT_TRUE(gapped.convertSilence(48000 / 2, part));  // half a second lost
    out.insert(out.end(), part.begin(), part.end());
    // Skips the 24000 input frames that the silence replaced and resumes at frame 72000. The total
    // is 48000 + 24000 + 24000 = 96000 frames, as in the reference.
    gapped.convert(input.data() + std::size_t(frames / 2 + 24000) * 2, frames / 2 - 24000, part);
    out.insert(out.end(), part.begin(), part.end());
    EXPECT_NEAR(double(out.size()), double(reference.size()), 16.0);
    float quiet = 0;
    // The gap starts one second in, at output sample 16000, and lasts 8000 samples. A margin of
    // 800 on each side leaves out the tone that the resampling filter spreads into it.
    for (std::size_t i = 16000 + 800; i < 16000 + 8000 - 800; ++i) quiet = std::max(quiet, std::abs(out[i]));
    EXPECT_LT(quiet, 1e-3f);
}

// The constructor itself must throw. NaN is a case of its own because every ordering comparison
// with it is false, so a test such as rate <= 0 would not catch it.
TEST(CaptureConverterTest, RefusesUnusableFormats) {
    for (CaptureFormat f :
         {CaptureFormat{0, 2}, CaptureFormat{48000, 0}, CaptureFormat{-1, 1}, CaptureFormat{std::nan(""), 1}})
        EXPECT_THROW(CaptureConverter(f, 16000), AudioBackendError);
}

}  // namespace
