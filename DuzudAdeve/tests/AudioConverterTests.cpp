/*
 * Runs AudioConverter over files, scripted inputs and in-memory blocks, mostly with its default
 * target of 16 kHz mono float. Where a resampling filter is involved, the tests check length and
 * tone frequency, because single samples depend on the filter. Exact values are expected only
 * where audio passes through unchanged or takes the linear path for three or more channels. The
 * helpers build what ordinary fixtures cannot offer: an input that breaks off, a header that
 * overstates its length, and planar blocks with chosen samples.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/audio/testing/WavBytes.h"
#include "platform/dsp/testing/Tones.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;
using platform::PcmBlock;
using platform::PcmFormat;
using platform::SampleFormat;

namespace {

// Serves a fixed signal in blocks and fails with a read error after `failAfterBlocks` blocks.
class FailingInput : public platform::AudioFileInput {
public:
    // `claimedLength`: what a header says, when it is not what the file holds.
    FailingInput(std::vector<float> samples, int failAfterBlocks, std::optional<std::int64_t> claimedLength = {})
        : AudioFileInput("failing.wav"),
          samples_(std::move(samples)),
          failAfter_(failAfterBlocks),
          claimed_(claimedLength) {}
    double sampleRate() const override { return 48000; }
    int channels() const override { return 1; }
    // Only this method reports the claimed length; read() goes by the samples really held.
    std::int64_t length() const override { return claimed_.value_or(static_cast<std::int64_t>(samples_.size())); }
    std::int64_t position() const override { return position_; }
    void seek(std::int64_t frame) override { position_ = frame; }
    PcmBlock read(std::int64_t maxFrames) override {
        // Counts calls, not frames, so a limit of 0 fails on the very first read.
        if (blocks_++ >= failAfter_)
            throw platform::PlatformError(platform::PlatformError::Domain::file, 256, "read failing.wav: I/O error");
        // Once the samples are used up this is 0 and an empty block is returned, which marks the
        // end of the input.
        const std::int64_t n = std::min(maxFrames, static_cast<std::int64_t>(samples_.size()) - position_);
        auto block = PcmBlock::mono(std::span(samples_).subspan(position_, n), 48000);
        position_ += n;
        return block;
    }

private:
    std::vector<float> samples_;
    int failAfter_;
    std::optional<std::int64_t> claimed_;
    int blocks_ = 0;
    std::int64_t position_ = 0;
};

// A Sun audio file of 8-bit samples whose header claims `claimedBytes` of them (big-endian fields).
std::vector<unsigned char> auFile(std::uint32_t rate, std::uint32_t claimedBytes, std::size_t bytes) {
    std::vector<unsigned char> file;
    // Six fields of four bytes make a 24-byte header, written with the highest byte first, so one
    // sample after it gives a 25-byte file.
    for (std::uint32_t field : {0x2e736e64u, 24u, claimedBytes, 2u, rate, 1u})
        for (int shift = 24; shift >= 0; shift -= 8) file.push_back(static_cast<unsigned char>(field >> shift));
    // The real payload size is independent of the size the header claims.
    file.resize(file.size() + bytes, 0x40);
    return file;
}

// Lays the channels one after another, so channel c starts at c times the frame count. The count
// comes from the first channel, so there must be at least one and all must be equally long.
PcmBlock planarFloat(const std::vector<std::vector<float>>& channels, double rate) {
    PcmBlock b = PcmBlock::make({SampleFormat::float32, false, static_cast<int>(channels.size()), rate},
                                static_cast<std::int64_t>(channels[0].size()));
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::memcpy(b.data<float>() + c * channels[0].size(), channels[c].data(), channels[c].size() * sizeof(float));
    return b;
}

}  // namespace

TEST(AudioConverter, FilesOfOtherRatesAndChannelCountsKeepDurationAndPitch) {
    platform::testing::ScratchFolder dir("convert");
    // 48 kHz, six float channels of the same 1 kHz tone at different levels.
    const auto tone = platform::testing::sineTone(1000, 48000, 48000, 0.5f);
    std::vector<unsigned char> data;
    // Samples are interleaved: the six channels of one frame are written before the next frame.
    for (std::size_t i = 0; i < tone.size(); ++i)
        for (int c = 0; c < 6; ++c) {
            // The channel factors run from 0.5 to 1.0, so the channels differ in level but share
            // pitch and phase, and mixing them cannot cancel the tone.
            const float v = tone[i] * (0.5f + 0.1f * static_cast<float>(c));
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            wavtest::put32(data, bits);
        }
    wavtest::writeFile(dir / "six.wav", wavtest::wav({.tag = 3, .channels = 6, .rate = 48000, .bits = 32}, data));

    AudioConverter converter;
    struct Case {
        std::filesystem::path file;
        double seconds;
    };
    for (const Case& c :
         {Case{std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-44100-stereo.flac", 2.0}, Case{dir / "six.wav", 1.0}}) {
        SCOPED_TRACE(c.file.filename().string());
        const auto out = converter.resampleAudioFile(c.file);
        // Length follows duration: 48000 frames at 48 kHz last one second and become about 16000,
        // with two samples of slack for rounding.
        EXPECT_NEAR(static_cast<double>(out.size()), 16000 * c.seconds, 2);
        EXPECT_NEAR(platform::testing::toneFrequency(out, 16000, 200), 1000.0, 1.0);
    }

    // A valid file without audio gives an empty result, while unreadable and absent files throw.
    wavtest::writeFile(dir / "empty.wav", wavtest::wav({}, {}));
    EXPECT_TRUE(converter.resampleAudioFile(dir / "empty.wav").empty());
    wavtest::writeFile(dir / "junk.wav", std::vector<unsigned char>(100, 7));
    EXPECT_THROW(converter.resampleAudioFile(dir / "junk.wav"), platform::PlatformError);
    EXPECT_THROW(converter.resampleAudioFile(dir / "absent.wav"), platform::PlatformError);
}

// A header is outside input: what it claims sizes nothing before the audio is decoded.
TEST(AudioConverter, LengthsThatHeadersClaimAreNotTrusted) {
    platform::testing::ScratchFolder dir("claims");
    struct Case {
        std::string name;
        std::vector<unsigned char> file;
        std::size_t frames;  // at 16 kHz
    };
    // The expected lengths follow from the bytes present: one sample at 1 kHz becomes 16 at 16
    // kHz, and 4000 at 8 kHz become 8000. Going by the claimed length, the first file would call
    // for about 34 billion output samples.
    const Case cases[] = {
        {"a 25-byte file claiming 2 billion frames at 1 kHz", auFile(1000, 0x7FFFFFFFu, 1), 16},
        {"a 25-byte file claiming 2 billion frames at 8 kHz", auFile(8000, 0x7FFFFFFFu, 1), 2},
        {"half a second claiming a 2-billion-byte stream", auFile(8000, 0x7FFFFFF0u, 4000), 8000},
    };
    AudioConverter converter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wavtest::writeFile(dir / "claim.au", c.file);
        std::vector<float> out;
        ASSERT_NO_THROW(out = converter.resampleAudioFile(dir / "claim.au"));
        // Two samples plus one percent are allowed, which is 82 for the longest case.
        EXPECT_NEAR(static_cast<double>(out.size()), static_cast<double>(c.frames), 2 + c.frames / 100.0);
        // Capacity shows what was reserved, which size() alone would hide. The bound is ten
        // minutes at 16 kHz, 9.6 million samples, plus a small margin.
        EXPECT_LE(out.capacity(), 600 * 16000u + 4096);
    }
    // An input that is no file at all: ten minutes at most are reserved.
    FailingInput claimsDays(platform::testing::sineTone(1000, 48000, 48000), 100, std::int64_t{1} << 40);
    const auto second = converter.resampleAudioFile(claimsDays);
    EXPECT_NEAR(static_cast<double>(second.size()), 16000, 2);
    EXPECT_LE(second.capacity(), 600 * 16000u + 4096);
}

TEST(AudioConverter, ReadErrorAfterTheFirstBlockReturnsTheAudioSoFar) {
    const auto tone = platform::testing::sineTone(1000, 48000, 48000 * 3);
    AudioConverter converter;
    FailingInput failsLater(tone, 2);  // two one-second blocks, then an error
    // The read error is not passed on once some audio has been decoded: 96000 frames at 48 kHz
    // come back as about 32000.
    const auto partial = converter.resampleAudioFile(failsLater);
    EXPECT_NEAR(static_cast<double>(partial.size()), 32000, 2);
    EXPECT_NEAR(platform::testing::toneFrequency(partial, 16000, 200), 1000.0, 1.0);

    // With nothing decoded there is nothing to return, so the same error reaches the caller.
    FailingInput failsAtOnce(tone, 0);
    EXPECT_THROW(converter.resampleAudioFile(failsAtOnce), platform::PlatformError);
}

TEST(AudioConverter, BuffersInTheTargetFormatSkipTheConverter) {
    AudioConverter converter;
    std::vector<float> x{0.1f, -0.2f, 0.3f, 1.7f};  // 1.7 would not survive a band-limited filter
    EXPECT_EQ(converter.resampleBuffer(PcmBlock::mono(x, 16000)), x);
    const auto converted = converter.resampleSampleBuffer(PcmBlock::mono(x, 16000));
    EXPECT_EQ(converted.size(), x.size());

    // Empty input returns early with an empty result, even at a rate that would need conversion.
    EXPECT_TRUE(converter.resample({}, 44100).empty());
    EXPECT_EQ(converter.resample(x, 16000), x);
    const auto up = converter.resample(platform::testing::sineTone(440, 8000, 8000), 8000);
    EXPECT_NEAR(static_cast<double>(up.size()), 16000, 2);
    EXPECT_NEAR(platform::testing::toneFrequency(up, 16000, 200), 440.0, 0.5);

    // A stereo interleaved int16 capture block: channels averaged, then resampled.
    PcmBlock stereo = PcmBlock::make({SampleFormat::int16, true, 2, 48000}, 4800);
    for (int f = 0; f < 4800; ++f) {
        // Full scale for int16 is 32768, so the left channel is 0.5 and the right one 0, which
        // average to 0.25.
        stereo.data<std::int16_t>()[2 * f] = 16384;
        stereo.data<std::int16_t>()[2 * f + 1] = 0;
    }
    const auto mixed = converter.resampleSampleBuffer(stereo);
    EXPECT_NEAR(static_cast<double>(mixed.size()), 1600, 2);
    // Sample 800 lies in the middle of the 1600, away from the edges where a filter would still be
    // settling.
    EXPECT_NEAR(mixed[800], 0.25f, 1e-3f);
}

TEST(AudioConverter, ThreeOrMoreChannelsUseTheLinearFallback) {
    AudioConverter converter;
    std::vector<std::vector<float>> six(6, std::vector<float>(1000));
    // Channel c rises with slope c + 1, and the mean of 1 to 6 is 3.5. A straight line is
    // reproduced exactly by linear interpolation, so any error in position shows in the value.
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 1000; ++i) six[c][i] = static_cast<float>(i * (c + 1)) / 1000.0f;  // mean 3.5 i / 1000
    const auto out = converter.resampleBuffer(planarFloat(six, 48000));
    // 1000 frames divided by 3 are 333.3, and the fraction is dropped.
    ASSERT_EQ(out.size(), 333u);
    // Output k sits on input frame 3k, so the last one checked, 332, reads frame 996 and expects
    // 3.486.
    for (int k : {0, 1, 100, 332}) EXPECT_NEAR(out[k], 3.5f * static_cast<float>(3 * k) / 1000.0f, 1e-5f) << k;

    std::vector<std::vector<float>> three{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    // At equal rates only the averaging remains: (1 + 4 + 7) / 3 = 4.
    EXPECT_EQ(converter.resampleBuffer(planarFloat(three, 16000)), (std::vector<float>{4, 5, 6}));

    // 4 frames at 32 kHz to 24 kHz: ratio 4/3, positions 0, 1.33, 2.67 (3 outputs).
    std::vector<std::vector<float>> ramp{{0, 3, 6, 9}, {0, 3, 6, 9}, {0, 3, 6, 9}};
    const auto r = AudioConverter(24000.0, false).resampleBuffer(planarFloat(ramp, 32000));
    ASSERT_EQ(r.size(), 3u);
    // Position 1.33 lies a third of the way from 3 to 6, which gives 4; position 2.67 lies two
    // thirds of the way from 6 to 9, which gives 8.
    EXPECT_NEAR(r[1], 4.0f, 1e-5f);
    EXPECT_NEAR(r[2], 8.0f, 1e-5f);
    // Upsampling 8 kHz to 16 kHz: positions on and past the final frame take it unchanged.
    const auto up =
        AudioConverter(16000.0, false).resampleBuffer(planarFloat({{0, 10, 20}, {0, 10, 20}, {0, 10, 20}}, 8000));
    // Output k reads position k / 2. The last one, 2.5, has no right neighbour to interpolate
    // with, so it repeats 20.
    EXPECT_EQ(up, (std::vector<float>{0, 5, 10, 15, 20, 20}));

    // The linear path works on float samples, so six int16 channels end in an error instead of a
    // result.
    PcmBlock intSix = PcmBlock::make({SampleFormat::int16, false, 6, 48000}, 10);
    try {
        converter.resampleBuffer(intSix);
        FAIL();
    } catch (const AudioConverterError& e) {
        EXPECT_EQ(e.kind(), AudioConverterError::Kind::failedToCreateBuffer);
        EXPECT_STREQ(e.what(), "Failed to create conversion buffer");
    }
}

TEST(AudioConverter, CaptureBlocksAreCheckedAndNonFloatTargetsGiveNothing) {
    AudioConverter converter;
    // A block with a valid format and no frames is not an error; it simply yields no samples.
    PcmBlock empty = PcmBlock::make({SampleFormat::int16, true, 2, 44100}, 0);
    EXPECT_EQ(converter.extractPcmBlock(empty).frames, 0);
    EXPECT_TRUE(converter.resampleSampleBuffer(empty).empty());

    // Zero channels make the format unusable, and this is reported before any samples are
    // converted.
    PcmBlock noFormat = PcmBlock::make({SampleFormat::float32, false, 0, 44100}, 10);
    try {
        converter.resampleSampleBuffer(noFormat);
        FAIL();
    } catch (const AudioConverterError& e) {
        EXPECT_EQ(e.kind(), AudioConverterError::Kind::sampleBufferFormatMissing);
        EXPECT_STREQ(e.what(), "Sample buffer is missing a valid audio format description.");
    }
    PcmBlock torn = PcmBlock::make({SampleFormat::float32, false, 1, 44100}, 10);
    // Ten float frames need 40 bytes; 13 is too few and not even a whole number of samples.
    torn.bytes.resize(13);
    try {
        converter.resampleSampleBuffer(torn);
        FAIL();
    } catch (const AudioConverterError& e) {
        EXPECT_EQ(e.kind(), AudioConverterError::Kind::sampleBufferCopyFailed);
        // Only the beginning of the message is compared, so the status number may vary.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to copy samples from the audio block (status: ", 0), 0u);
    }

    // The converter returns float samples, so an int16 target gives an empty result without an
    // exception, even for valid input.
    AudioConverter intTarget(PcmFormat{SampleFormat::int16, false, 1, 16000}, false);
    EXPECT_TRUE(intTarget.resampleSampleBuffer(PcmBlock::mono(std::vector<float>(100, 0.1f), 48000)).empty());

    // These messages are checked on errors built directly, without driving a conversion into each
    // failure. A missing cause is worded as "Unknown error".
    EXPECT_STREQ(AudioConverterError::conversionFailed(std::nullopt).what(), "Audio conversion failed: Unknown error");
    EXPECT_STREQ(AudioConverterError::failedToCreateConverter().what(), "Failed to create audio converter");
    EXPECT_STREQ(AudioConverterError::failedToCreateSourceFormat().what(),
                 "Failed to create a source audio format description for the audio block.");
}
