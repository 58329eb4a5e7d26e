// The Nemotron 3 diarizer through ONNX Runtime on the two-voice recording of espeak-ng speech, with
// both graph forms and half- and single-precision outputs: the split graph's projection against numpy,
// the same rows streamed in 20-ms blocks and processed whole, segments that follow the voices, and a
// speech mask that skips the pauses.
#include <gtest/gtest.h>

#include <cstring>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3Internals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Diarizer/TwoVoicesTurns.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;

namespace {

const fs::path voices = TWO_VOICES_FIXTURES;
const fs::path repository = fs::path(NEMOTRON3_TEST_MODELS) / "nemotron-3-diarization-coreml";

Nemotron3Models loadGenerated(const Nemotron3Config& config) {
    return Nemotron3Internals::load(config, repository / config.hubSubdirectory() / config.modelFileName, repository,
                                    platform::ComputeUnits::cpuOnly, AppLogger("Nemotron3Models"));
}

std::vector<DERSpeakerSegment> turns(const std::vector<float>& probabilities, int frames) {
    std::vector<DERSpeakerSegment> out;
    for (const auto& s : Nemotron3Diarizer::segments(probabilities, frames, 8, 0.5f, 0.01f, 0.05f))
        out.push_back({std::to_string(s.speakerIndex), s.startSeconds, s.endSeconds});
    return out;
}

void expectTheVoices(const std::vector<DERSpeakerSegment>& hypothesis) {
    expectTwoVoiceTurns(voices / "two-voices.rttm", hypothesis, {{"0", "A"}, {"1", "B"}}, 0.08);
}

const std::vector<float>& recording() {
    static const auto audio = AudioConverter().resampleAudioFile(voices / "two-voices.wav");
    return audio;
}

// The whole recording processed at once follows the voices; the first `streamedSeconds` of it fed in
// 20-ms blocks give the rows of the same stretch processed whole.
void expectStreamedEqualsWhole(const char* preset, double streamedSeconds) {
    const auto config = *Nemotron3Config::preset(preset);
    Nemotron3Diarizer diarizer(config, loadGenerated(config));
    const auto& audio = recording();
    const auto whole = diarizer.processComplete(audio);
    ASSERT_EQ(whole.frameCount, static_cast<int>((audio.size() + 112) / 160 + 1));
    expectTheVoices(turns(whole.probabilities, whole.frameCount));

    const auto part = std::span(audio).first(std::min(audio.size(), static_cast<std::size_t>(streamedSeconds * 16000)));
    const auto reference = part.size() == audio.size() ? whole : diarizer.processComplete(part);
    std::vector<float> streamed;
    for (std::size_t at = 0; at < part.size(); at += 320) {
        diarizer.appendAudio(part.subspan(at, std::min<std::size_t>(320, part.size() - at)));
        for (const auto& result : diarizer.processBufferedAudio())
            streamed.insert(streamed.end(), result.probabilities.begin(), result.probabilities.end());
    }
    for (const auto& result : diarizer.finishStream())
        streamed.insert(streamed.end(), result.probabilities.begin(), result.probabilities.end());
    EXPECT_EQ(diarizer.streamedFrameCount(), reference.frameCount);
    EXPECT_TRUE(streamed == reference.probabilities);
}

// The split graph's CPU projection against numpy's product of the same window with the same matrix.
TEST(Nemotron3Diarizer, SplitGraphProjectionMatchesNumpy) {
    const auto read = [](const fs::path& file) {
        const auto bytes = DuzudAdeve::testing::readFile(file);
        std::vector<float> values(bytes.size() / sizeof(float));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(float));
        return values;
    };
    const fs::path check = fs::path(NEMOTRON3_TEST_MODELS) / "projection-check";
    const auto chunk = read(check / "chunk.f32");
    const auto expected = read(check / "projected.f32");
    const auto config = *Nemotron3Config::preset("c128-split");
    const auto models = loadGenerated(config);
    const auto out = Nemotron3Internals::runSplit(models, chunk, 1056, Nemotron3StreamingState(config));
    ASSERT_EQ(out.chunkEmbeddings.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(out.chunkEmbeddings[i], expected[i], 1e-4) << i;
}

// Single-precision outputs, monolithic graph.
TEST(Nemotron3Diarizer, FastStreamedAndWholeGiveTheSameRows) {
    expectStreamedEqualsWhole("fast", 90);
}

// Half-precision outputs converted.
TEST(Nemotron3Diarizer, Int8TwinStreamedAndWholeGiveTheSameRows) {
    expectStreamedEqualsWhole("fast-int8", 30);
}

// The split graph with its CPU projection; 10.24-s chunks.
TEST(Nemotron3Diarizer, SplitGraphStreamedAndWholeGiveTheSameRows) {
    expectStreamedEqualsWhole("c128-split", 40);
}

TEST(Nemotron3Diarizer, ASpeechMaskSkipsThePauses) {
    // The first 45 s: a pause from 35 to 38.5 s.
    const auto audio = std::span(recording()).first(45 * 16000);
    const auto reference = DiarizationDER::parseRTTM(DuzudAdeve::testing::readFile(voices / "two-voices.rttm"));
    const int frames = static_cast<int>((audio.size() + 112) / 160 + 1);
    std::vector<bool> speech(static_cast<std::size_t>(frames), false);
    for (const auto& turn : reference)
        for (int t = static_cast<int>(turn.start * 100) - 20; t < static_cast<int>(turn.end * 100) + 20; ++t)
            if (t >= 0 && t < frames) speech[static_cast<std::size_t>(t)] = true;
    const auto& config = Nemotron3Config::fast();
    Nemotron3Diarizer diarizer(config, loadGenerated(config));
    const auto whole = diarizer.processComplete(audio);
    const auto masked = diarizer.processComplete(audio, speech);
    EXPECT_GT(diarizer.lastProfile().skippedChunks, 0);
    EXPECT_EQ(diarizer.lastProfile().chunkCount + diarizer.lastProfile().skippedChunks, (frames + 71) / 72);
    EXPECT_EQ(masked.frameCount, whole.frameCount);
    EXPECT_EQ(turns(masked.probabilities, masked.frameCount), turns(whole.probabilities, whole.frameCount));
}

}  // namespace
