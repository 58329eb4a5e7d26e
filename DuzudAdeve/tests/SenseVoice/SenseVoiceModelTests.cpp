// The generated SenseVoice set through ONNX Runtime: the tone-spelled recording read back by every
// precision with the language and tags its ids ask for, long features cut to the last bucket, and the
// set fetched from a local hub behind the recogniser front door.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ASR/SenseVoice/SenseVoiceManager.h"
#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/ASR/SenseVoice/SenseVoiceInternals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path generated = SENSEVOICE_TEST_MODELS;
const fs::path set = generated / "sensevoice-small";

const nlohmann::json& expected() {
    static const auto json = nlohmann::json::parse(readFile(generated / "sample.json"));
    return json;
}

class SenseVoiceSets : public ::testing::TestWithParam<SenseVoiceEncoderPrecision> {};

TEST_P(SenseVoiceSets, TheRecordingGivesItsWordsLanguageAndTags) {
    const auto models = SenseVoiceModels::load(set, GetParam());
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample.wav");
    const auto text = expected()["text"].get<std::string>();
    SenseVoiceManager english(models, 4, 14);
    EXPECT_EQ(english.transcribeDetailed(audio),
              (SenseVoiceTranscription{text, "en", {"en", "NEUTRAL", "Speech", "withitn"}}));
    SenseVoiceManager chinese(models, 3, SenseVoiceConfig::defaultTextNorm);
    EXPECT_EQ(chinese.transcribeDetailed(audio), (SenseVoiceTranscription{text, "zh", {"zh", "NEUTRAL", "Speech", "woitn"}}));
    EXPECT_EQ(chinese.transcribe(generated / "sample.wav"), text);
}

INSTANTIATE_TEST_SUITE_P(Precisions, SenseVoiceSets,
                         ::testing::Values(SenseVoiceEncoderPrecision::fp16, SenseVoiceEncoderPrecision::int8,
                                           SenseVoiceEncoderPrecision::fp32),
                         [](const auto& info) { return std::string(rawValue(info.param)); });

TEST(SenseVoiceModels, FeaturesPickTheirBucketAndLongOnesAreCut) {
    const auto models = SenseVoiceModels::load(set, SenseVoiceEncoderPrecision::int8);
    for (const auto& [frames, bucket, valid] : {std::tuple{300, 512, 304}, std::tuple{2000, 1800, 1804}}) {
        const auto features = platform::MultiArray::of<float>({1, frames, 560}, std::vector<float>(frames * 560, 0.0f));
        const auto [logits, validFrames] = SenseVoiceInternals::runEncoder(models, features, 0, 15);
        EXPECT_EQ(logits.shape()[1], bucket + 4) << frames;
        EXPECT_EQ(validFrames, valid) << frames;
    }
}

TEST(SenseVoiceModels, HubDownloadPresenceForceAndTheFrontDoor) {
    LocalHub hub;
    ModelRegistry::setBaseURL(hub.baseURL());
    for (const auto& entry : fs::recursive_directory_iterator(set)) {
        if (!entry.is_regular_file()) continue;
        hub.addFile("VirelInference/sensevoice-small-coreml", fs::relative(entry.path(), set).string(),
                    readFile(entry.path()));
    }
    const auto encoderRequests = [&](const std::string& bundle) {
        return hub.fileRequests(bundle + ".mlmodelc/model.onnx").size();
    };
    ScratchFolder scratch{"sensevoice-hub"};
    const auto root = scratch / "Models";
    const auto folder = root / "sensevoice-small";

    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::int8, false, {}, root), folder);
    EXPECT_TRUE(SenseVoiceModels::modelsExist(folder, SenseVoiceEncoderPrecision::int8));
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder, SenseVoiceEncoderPrecision::fp16));
    const auto listings = hub.listingRequests();
    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::int8, false, {}, root), folder);
    EXPECT_EQ(hub.listingRequests(), listings) << "present: no request at all";
    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::int8, true, {}, root), folder);
    EXPECT_EQ(encoderRequests("SenseVoiceSmall_int8"), 2u) << "forced: fetched again";

    auto recognizer = makeOfflineRecognizer({"sensevoice", "fp16", root});
    recognizer->loadModels();
    EXPECT_EQ(encoderRequests("SenseVoiceSmall"), 1u) << "another precision's encoder fetched";
    const auto audio = AudioConverter().resampleAudioFile(generated / "sample.wav");
    EXPECT_EQ(recognizer->transcribe(audio).text, expected()["text"].get<std::string>());
    EXPECT_THROW(makeOfflineRecognizer({"sensevoice", "bf16", root}), ASRError);
}

}  // namespace
