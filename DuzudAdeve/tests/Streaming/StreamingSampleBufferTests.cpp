// The chunk recognisers' sample buffer as a 48-kHz capture fills it in 20-ms blocks: one resampler for
// the stream, its held-back delay taken in at the end (and before injected silence), dropped by a reset.
#include <gtest/gtest.h>

#include <vector>

#include "DuzudAdeve/src/ASR/StreamingSampleBuffer.h"
#include "DuzudAdeve/testing/GeneratedSpeech.h"
#include "platform/audio/PcmBlock.h"
#include "platform/audio/Resampler.h"

namespace {

using namespace DuzudAdeve;

std::vector<float> drained(StreamingSampleBuffer& buffer) {
    std::vector<float> out;
    buffer.decodeWholeChunks(1, 1, [&](const std::vector<float>& chunk) { out.push_back(chunk[0]); });
    return out;
}

TEST(StreamingSampleBuffer, DeviceBlocksPassOneResamplerPerStream) {
    const auto speech = DuzudAdeve::testing::generatedSpeech(5 * 1000 / 80).samples;
    const auto capture = platform::Resampler::resample(speech, 16000, 48000);
    StreamingSampleBuffer buffer;
    for (std::size_t at = 0; at < capture.size(); at += 960)
        buffer.append(platform::PcmBlock::mono(
            std::span(capture).subspan(at, std::min<std::size_t>(960, capture.size() - at)), 48000));
    EXPECT_LT(buffer.size(), speech.size());  // the filter's delay is held back
    buffer.finishIntake();
    EXPECT_EQ(drained(buffer), platform::Resampler::resample(capture, 48000, 16000));

    // A reset drops what the filter holds: the next stream starts clean.
    buffer.append(platform::PcmBlock::mono(std::span(capture).first(4800), 48000));
    buffer.reset();
    EXPECT_EQ(buffer.size(), 0u);
    buffer.append(platform::PcmBlock::mono(std::span(capture).first(48000), 48000));
    buffer.finishIntake();
    EXPECT_EQ(drained(buffer), platform::Resampler::resample(std::span(capture).first(48000), 48000, 16000));

    // Injected silence comes after all the audio before it, the filter's held-back end included.
    buffer.append(platform::PcmBlock::mono(std::span(capture).first(48000), 48000));
    buffer.appendZeros(160);
    auto expected = platform::Resampler::resample(std::span(capture).first(48000), 48000, 16000);
    expected.resize(expected.size() + 160, 0.0f);
    EXPECT_EQ(drained(buffer), expected);
}

}  // namespace
