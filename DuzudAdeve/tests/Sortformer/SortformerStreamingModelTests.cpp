// The streaming Sortformer diarizer through ONNX Runtime on the two-voice recording of espeak-ng
// speech fed in 20-ms blocks: tentative segments that later become final, the turns found, the same
// segments from one complete call, and an enrolled voice under its name.
#include <gtest/gtest.h>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Diarizer/TwoVoicesTurns.h"
#include "platform/neural/testing/CompiledCopies.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;

namespace {

const fs::path voices = TWO_VOICES_FIXTURES;
const fs::path bundles = fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml" / "v3" / "fp16";

std::vector<DERSpeakerSegment> finalSegments(const DiarizerTimeline& timeline) {
    std::vector<DERSpeakerSegment> out;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& segment : speaker->finalizedSegments())
            out.push_back({speaker->name().value_or(std::to_string(slot)), segment.startTime(), segment.endTime()});
    return out;
}

struct Streamed {
    std::vector<DERSpeakerSegment> segments;
    int updatesWithTentative = 0;
};

// In blocks (20 ms at 16 kHz unless told), at the recording's own rate unless told.
Streamed stream(SortformerDiarizer& diarizer, const std::vector<float>& audio, std::size_t blockSize = 320,
                std::optional<double> rate = std::nullopt) {
    Streamed result;
    for (std::size_t at = 0; at < audio.size(); at += blockSize) {
        const auto block =
            std::span<const float>(audio).subspan(at, std::min<std::size_t>(blockSize, audio.size() - at));
        if (const auto update = diarizer.process(block, rate))
            result.updatesWithTentative += !update->tentativeSegments.empty();
    }
    diarizer.finalizeSession();
    result.segments = finalSegments(*diarizer.timeline());
    return result;
}

// Audio after the last chunk with a complete right context gets no prediction: a turn running past
// `predictedEnd` ends there.
void expectTurns(const std::vector<DERSpeakerSegment>& hypothesis, const std::map<std::string, std::string>& labels,
                 double predictedEnd) {
    expectTwoVoiceTurns(voices / "two-voices.rttm", hypothesis, labels, 0.16, predictedEnd);
}

}  // namespace

TEST(SortformerDiarizer, TwoVoicesStreamedAndComplete) {
    const auto audio = AudioConverter().resampleAudioFile(voices / "two-voices.wav");
    struct Case {
        const SortformerConfig* config;
        const char* bundle;
        int frames;  // 9,001 mel frames: whole chunks with their right context, then the last right context
    };
    for (const auto& c : {Case{&SortformerConfig::fastV2_1(), "Sortformer_v2.1.mlmodelc", 186 * 6 + 7},
                          Case{&SortformerConfig::efficientV2_1(), "SortformerEfficient_v2.1.mlmodelc", 44 * 25 + 7}}) {
        SCOPED_TRACE(c.bundle);
        SortformerDiarizer diarizer(*c.config);
        {
            // The load compiles the bundle; its compiled copy is gone before the model runs.
            const platform::testing::CompiledCopies copies;
            diarizer.initialize(SortformerModels::load(*c.config, bundles / c.bundle, platform::ComputeUnits::cpuOnly));
            EXPECT_EQ(copies.left(), "");
        }
        const auto streamed = stream(diarizer, audio);
        EXPECT_GT(streamed.updatesWithTentative, 10);
        EXPECT_EQ(diarizer.numFramesProcessed(), c.frames);
        expectTurns(streamed.segments, {{"0", "A"}, {"1", "B"}}, c.frames * 0.08);

        diarizer.reset();
        const auto complete = diarizer.processComplete(audio, std::nullopt, std::nullopt, true);
        EXPECT_EQ(finalSegments(*complete), streamed.segments);
        EXPECT_EQ(diarizer.numFramesProcessed(), c.frames);
    }
}

// Enrolled first, voice B takes slot 0 and keeps it through the stream, under its name.
TEST(SortformerDiarizer, AnEnrolledVoiceComesOutUnderItsName) {
    const auto& config = SortformerConfig::fastV2_1();
    SortformerDiarizer diarizer(config);
    diarizer.initialize(
        SortformerModels::load(config, bundles / "Sortformer_v2.1.mlmodelc", platform::ComputeUnits::cpuOnly));
    const auto bea =
        diarizer.enrollSpeaker(AudioConverter().resampleAudioFile(voices / "voice-b.wav"), std::nullopt, "Bea", false);
    ASSERT_TRUE(bea);
    EXPECT_EQ(bea->index(), 0);
    const auto streamed = stream(diarizer, AudioConverter().resampleAudioFile(voices / "two-voices.wav"));
    expectTurns(streamed.segments, {{"1", "A"}, {"Bea", "B"}}, 90.0);
}

// A capture at the rates devices give, in 20-ms blocks and in blocks that do not divide the rate, gives
// the segments of the recording whole at 16 kHz: the stream keeps one resampler, so block edges leave
// no trace (resampled block by block, this recording gave 13 segments instead of 12).
TEST(SortformerDiarizer, DeviceRatesInSmallBlocksGiveTheSegmentsOfTheWhole) {
    const auto& config = SortformerConfig::fastV2_1();
    SortformerDiarizer diarizer(config);
    diarizer.initialize(
        SortformerModels::load(config, bundles / "Sortformer_v2.1.mlmodelc", platform::ComputeUnits::cpuOnly));
    const auto whole = finalSegments(*diarizer.processComplete(
        AudioConverter().resampleAudioFile(voices / "two-voices.wav"), std::nullopt, std::nullopt, true));
    const auto frames = diarizer.numFramesProcessed();
    struct Case {
        double rate;
        std::size_t block;
    };
    for (const auto& c : {Case{48000, 960}, Case{44100, 882}, Case{48000, 1000}}) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz in blocks of " + std::to_string(c.block));
        const auto capture = AudioConverter(c.rate, false).resampleAudioFile(voices / "two-voices.wav");
        diarizer.reset();
        const auto streamed = stream(diarizer, capture, c.block, c.rate);
        EXPECT_EQ(diarizer.numFramesProcessed(), frames);
        expectSameSegments(streamed.segments, whole, 0.08);
        diarizer.reset();
        expectSameSegments(finalSegments(*diarizer.processComplete(capture, c.rate, std::nullopt, true)), whole, 0.08);
        EXPECT_EQ(diarizer.numFramesProcessed(), frames);
    }
    // A 48-kHz capture written to disk as 16-bit samples, read block by block as the model runs: the
    // segments of the same file read whole first (the 16-bit rounding is the file's, not the reading's).
    const DuzudAdeve::testing::ScratchFolder scratch("capture");
    const auto capture = AudioConverter(48000.0, false).resampleAudioFile(voices / "two-voices.wav");
    const auto bytes = AudioWAV::data(capture, 48000, false);
    const auto file = scratch.path() / "capture.wav";
    DuzudAdeve::testing::writeFile(file, std::string(bytes.begin(), bytes.end()));
    diarizer.reset();
    const auto readWhole = finalSegments(
        *diarizer.processComplete(AudioConverter().resampleAudioFile(file), std::nullopt, std::nullopt, true));
    diarizer.reset();
    EXPECT_EQ(finalSegments(*diarizer.processComplete(file, std::nullopt, true)), readWhole);
    EXPECT_EQ(diarizer.numFramesProcessed(), frames);
}
