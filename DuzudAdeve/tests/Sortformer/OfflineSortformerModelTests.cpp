// The generated whole-recording Sortformer model through ONNX Runtime on the two-voice recording of
// espeak-ng speech: fetched from a local hub, loaded from a path, and behind the diarizer front door.
// The model numbers the voices by arrival within each window, so the second window numbers them the
// other way round and the stitcher must realign them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Diarizer/OfflineDiarizer.h"
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerDiarizer.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Sortformer/SortformerTestSupport.h"
#include "platform/neural/testing/CompiledCopies.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

namespace {

const fs::path generated = fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml";
const fs::path twoVoices = TWO_VOICES_FIXTURES;
const std::string bundleModel = "v3/fp16/SortformerOffline_v2.1.mlmodelc/model.onnx";

std::vector<DERSpeakerSegment> reference() {
    return DiarizationDER::parseRTTM(readFile(twoVoices / "two-voices.rttm"));
}

std::vector<DERSpeakerSegment> hypothesis(const DiarizerTimeline& timeline) {
    std::vector<DERSpeakerSegment> out;
    for (const auto& [slot, speaker] : timeline.speakers())
        for (const auto& segment : speaker->finalizedSegments())
            out.push_back({std::to_string(slot), segment.startTime(), segment.endTime()});
    return out;
}

// The recording's checks: one slot per voice on both sides of every window join, each reference turn
// found within two output frames, and a small error rate.
void expectTheTwoVoices(const DiarizerTimeline& timeline) {
    const auto ref = reference();
    const auto hyp = hypothesis(timeline);
    const auto score = DiarizationDER::compute(ref, hyp, 0.01, 0.25);
    EXPECT_LT(score.der, 0.02) << "miss " << score.miss << ", false alarm " << score.falseAlarm << ", confusion "
                               << score.confusion;
    // Voice A is heard first, so it holds slot 0 throughout.
    EXPECT_EQ(score.mapping, (std::map<std::string, std::string>{{"0", "A"}, {"1", "B"}}));
    const std::map<std::string, std::string> slotOf{{"A", "0"}, {"B", "1"}};
    for (const auto& turn : ref) {
        SCOPED_TRACE(turn.speaker + " " + std::to_string(turn.start) + "-" + std::to_string(turn.end));
        const auto match = std::find_if(hyp.begin(), hyp.end(), [&](const DERSpeakerSegment& segment) {
            return segment.speaker == slotOf.at(turn.speaker) && std::abs(segment.start - turn.start) <= 0.16 + 1e-6 &&
                   std::abs(segment.end - turn.end) <= 0.16 + 1e-6;
        });
        EXPECT_NE(match, hyp.end());
    }
    // Nothing in the two slots the model leaves empty.
    for (const auto& segment : hyp) EXPECT_TRUE(segment.speaker == "0" || segment.speaker == "1") << segment.speaker;
}

using SortformerHub = sortformer_testing::SortformerHubTest;

}  // namespace

TEST_F(SortformerHub, FetchesOnceAndDiarizesTheTwoVoices) {
    DuzudAdeve::testing::ScopedEnv data("XDG_DATA_HOME", scratch.path().c_str());
    OfflineSortformerDiarizer diarizer;
    double lastFraction = 0;
    diarizer.initializeFromHuggingFace(platform::ComputeUnits::cpuOnly, [&](const DownloadProgress& progress) {
        lastFraction = progress.fractionCompleted;
    });
    EXPECT_TRUE(diarizer.isAvailable());
    EXPECT_EQ(lastFraction, 1.0);
    const auto folder = scratch.path() / "DuzudAdeve" / "Models" / "sortformer";
    EXPECT_TRUE(fs::exists(folder / bundleModel));
    EXPECT_FALSE(fs::exists(folder / "v3" / "palettized"));
    EXPECT_EQ(hub.fileRequests(bundleModel).size(), 1u);

    expectTheTwoVoices(*diarizer.processComplete(twoVoices / "two-voices.wav"));

    // A second diarizer finds the bundle in place: no request at all.
    const auto listings = hub.listingRequests();
    OfflineSortformerDiarizer second;
    second.initializeFromHuggingFace(platform::ComputeUnits::cpuOnly);
    EXPECT_EQ(hub.fileRequests(bundleModel).size(), 1u);
    EXPECT_EQ(hub.listingRequests(), listings);
    EXPECT_TRUE(second.isAvailable());
}

TEST_F(SortformerHub, ThePalettizedBuildComesFromItsOwnFolder) {
    const auto models = OfflineSortformerModels::loadFromHuggingFace(
        OfflineSortformerConfig(OfflineSortformerConfig::ModelPrecision::palettized, 100), scratch.path() / "Models",
        platform::ComputeUnits::all);
    EXPECT_TRUE(fs::exists(scratch.path() / "Models" / "sortformer" / "v3" / "palettized" /
                           "SortformerOffline_v2.1.mlmodelc" / "model.onnx"));
    EXPECT_EQ(models.config().precision, OfflineSortformerConfig::ModelPrecision::palettized);
    EXPECT_GE(models.compilationDuration(), 0.0);
}

// The front door by its registry id, over a models root the hub fills.
TEST_F(SortformerHub, DiarizesBehindTheFrontDoor) {
    const auto diarizer = makeOfflineDiarizer({"sortformer-offline", scratch.path() / "Models"});
    EXPECT_FALSE(diarizer->isAvailable());
    diarizer->loadModels();
    EXPECT_TRUE(diarizer->isAvailable());
    const auto samples = AudioConverter().resampleAudioFile(twoVoices / "two-voices.wav");
    const auto result = diarizer->diarize(samples);
    std::set<std::string> speakers;
    for (const auto& segment : result.segments) speakers.insert(segment.speakerId);
    EXPECT_EQ(speakers, (std::set<std::string>{"S1", "S2"}));
    EXPECT_TRUE(std::is_sorted(result.segments.begin(), result.segments.end(),
                               [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; }));
    ASSERT_FALSE(result.segments.empty());
    EXPECT_EQ(result.segments.front().speakerId, "S1");
    EXPECT_NEAR(result.segments.front().startTimeSeconds, 0.5, 0.16);
    diarizer->cleanup();
    EXPECT_FALSE(diarizer->isAvailable());
}

// From a path: a bundle loads as it is; a model file elsewhere is compiled first. The recording at
// 48 kHz gives the same turns as at 16 kHz.
TEST(OfflineSortformerModels, LoadsFromAPath) {
    const auto bundle = generated / "v3" / "fp16" / "SortformerOffline_v2.1.mlmodelc";
    OfflineSortformerDiarizer diarizer;
    diarizer.initialize(bundle, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(diarizer.isAvailable());
    const auto samples = AudioConverter().resampleAudioFile(twoVoices / "two-voices.wav");
    const auto direct = hypothesis(*diarizer.processComplete(samples));

    ScratchFolder scratch("sortformer-file");
    fs::copy_file(bundle / "model.onnx", scratch.path() / "offline.onnx");
    {
        // Its compiled copy is gone before the model runs.
        const platform::testing::CompiledCopies copies;
        diarizer.initialize(OfflineSortformerModels::load(OfflineSortformerConfig::offlineV2_1(),
                                                          scratch.path() / "offline.onnx",
                                                          platform::ComputeUnits::cpuOnly));
        EXPECT_EQ(copies.left(), "");
    }
    EXPECT_EQ(hypothesis(*diarizer.processComplete(samples)), direct);

    const auto high = AudioConverter(48000.0, false).resample(samples, 16000.0);
    const auto resampled = diarizer.processComplete(high, 48000.0);
    const auto score = DiarizationDER::compute(reference(), hypothesis(*resampled), 0.01, 0.25);
    EXPECT_LT(score.der, 0.02);
}
