// The LS-EEND family through ONNX Runtime on its generated models: loading through a local hub
// (sub-folders of one repository), then the two-voice recording of espeak-ng speech streamed in 20-ms
// blocks, processed whole, and after an enrolment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDDiarizer.h"
#include "DuzudAdeve/Diarizer/LSEEND/LSEENDError.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Diarizer/TwoVoicesTurns.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;
using Variant = ModelNames::LSEEND::Variant;
using Step = ModelNames::LSEEND::StepSize;

namespace {

const fs::path voices = TWO_VOICES_FIXTURES;
const fs::path models = LSEEND_TEST_MODELS;

// The generated repository on a local hub, and a scratch models folder.
class LSEENDHubTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        const auto folder = models / "ls-eend-coreml";
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                hub.addFile("VirelInference/ls-eend-coreml", fs::relative(entry.path(), folder).string(),
                            DuzudAdeve::testing::readFile(entry.path()));
    }

    DuzudAdeve::testing::LocalHub hub;
    DuzudAdeve::testing::ScratchFolder scratch{"lseend-hub"};
};

std::vector<DERSpeakerSegment> finalSegments(const DiarizerTimeline& timeline) {
    std::vector<DERSpeakerSegment> out;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& segment : speaker->finalizedSegments())
            out.push_back({speaker->name().value_or(std::to_string(slot)), segment.startTime(), segment.endTime()});
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
    return out;
}

// The recording in blocks (20 ms at 16 kHz unless told), at its own rate unless told; how many updates
// came before the end.
int stream(LSEENDDiarizer& diarizer, const std::vector<float>& audio, std::size_t blockSize = 320,
           std::optional<double> rate = std::nullopt) {
    int updates = 0;
    for (std::size_t at = 0; at < audio.size(); at += blockSize) {
        const auto block =
            std::span<const float>(audio).subspan(at, std::min<std::size_t>(blockSize, audio.size() - at));
        updates += diarizer.process(block, rate).has_value();
    }
    diarizer.finalizeSession();
    return updates;
}

// Each turn within one output frame.
void expectTurns(const std::vector<DERSpeakerSegment>& hypothesis, const std::map<std::string, std::string>& labels) {
    expectTwoVoiceTurns(voices / "two-voices.rttm", hypothesis, labels, 0.1);
}

}  // namespace

TEST_F(LSEENDHubTest, LoadsThroughTheHubOnceWithProgress) {
    int progressCalls = 0;
    const auto model = LSEENDModel::loadFromHuggingFace(Variant::dihard3, Step::step500ms, scratch.path(),
                                                        platform::ComputeUnits::cpuOnly,
                                                        [&](const DownloadProgress&) { ++progressCalls; });
    EXPECT_GT(progressCalls, 0);
    EXPECT_EQ(model->metadata().chunkSize, 5);
    EXPECT_TRUE(fs::exists(scratch.path() / "ls-eend/dih3/optimized/dih3/500ms/ls_eend_dih3_500ms.mlmodelc"));
    EXPECT_EQ(LSEENDModel::modelPath(Variant::dihard3, Step::step500ms, scratch.path()),
              scratch.path() / "ls-eend/dih3/optimized/dih3/500ms/ls_eend_dih3_500ms.mlmodelc");

    // A cached model is loaded without a request; the camel-case configuration reads the same.
    const auto requests = hub.server().requestCount();
    const auto again = LSEENDModel::loadFromHuggingFace(Variant::dihard3, Step::step500ms, scratch.path());
    EXPECT_EQ(hub.server().requestCount(), requests);
    const auto camel = LSEENDModel::loadFromHuggingFace(Variant::callhome, Step::step500ms, scratch.path());
    EXPECT_EQ(camel->metadata(), again->metadata());

    try {
        LSEENDModel(models / "no-config" / "ls_eend_no_config.mlmodelc", platform::ComputeUnits::cpuOnly);
        FAIL() << "a model without a configuration loaded";
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
        EXPECT_STREQ(error.what(), "No `config` found in model metadata");
    }
}

// Streamed in 20-ms blocks and processed whole: the warm-up dropped, each turn within one output frame,
// the same final segments both ways.
static void expectStreamedAndComplete(const char* step) {
    const auto audio = AudioConverter().resampleAudioFile(voices / "two-voices.wav");
    const auto bundle =
        models / "ls-eend-coreml/optimized/ami" / step / (std::string("ls_eend_ami_") + step + ".mlmodelc");
    LSEENDDiarizer diarizer(std::make_shared<LSEENDModel>(bundle, platform::ComputeUnits::cpuOnly), std::nullopt);
    EXPECT_GT(stream(diarizer, audio), 100);
    const auto streamed = finalSegments(*diarizer.timeline());
    expectTurns(streamed, {{"0", "A"}, {"1", "B"}});

    diarizer.reset();
    const auto complete = diarizer.processComplete(audio, std::nullopt, std::nullopt, true);
    EXPECT_EQ(finalSegments(*complete), streamed);
}

TEST(LSEENDDiarizer, TwoVoicesStreamedAndCompleteIn100MsSteps) {
    expectStreamedAndComplete("100ms");
}

TEST(LSEENDDiarizer, TwoVoicesStreamedAndCompleteIn300MsSteps) {
    expectStreamedAndComplete("300ms");
}

// Enrolled first, voice B comes out under its name.
TEST(LSEENDDiarizer, AnEnrolledVoiceComesOutUnderItsName) {
    LSEENDDiarizer diarizer(
        std::make_shared<LSEENDModel>(models / "ls-eend-coreml/optimized/dih3/100ms/ls_eend_dih3_100ms.mlmodelc",
                                      platform::ComputeUnits::cpuOnly),
        std::nullopt);
    const auto bea =
        diarizer.enrollSpeaker(AudioConverter().resampleAudioFile(voices / "voice-b.wav"), std::nullopt, "Bea", false);
    ASSERT_TRUE(bea);
    EXPECT_EQ(bea->index(), 1);
    stream(diarizer, AudioConverter().resampleAudioFile(voices / "two-voices.wav"));
    expectTurns(finalSegments(*diarizer.timeline()), {{"0", "A"}, {"Bea", "B"}});
}

// A capture at the rates devices give, in 20-ms blocks and in blocks that do not divide the rate, gives
// the segments of the recording whole at 16 kHz: the stream keeps one resampler, so block edges leave
// no trace (resampled block by block, this recording gave 17 segments instead of 12).
TEST(LSEENDDiarizer, DeviceRatesInSmallBlocksGiveTheSegmentsOfTheWhole) {
    LSEENDDiarizer diarizer(
        std::make_shared<LSEENDModel>(models / "ls-eend-coreml/optimized/ami/100ms/ls_eend_ami_100ms.mlmodelc",
                                      platform::ComputeUnits::cpuOnly),
        std::nullopt);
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
        stream(diarizer, capture, c.block, c.rate);
        EXPECT_EQ(diarizer.numFramesProcessed(), frames);
        expectSameSegments(finalSegments(*diarizer.timeline()), whole, 0.1);
        // The same capture whole, through processComplete at its own rate.
        diarizer.reset();
        expectSameSegments(finalSegments(*diarizer.processComplete(capture, c.rate, std::nullopt, true)), whole, 0.1);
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
