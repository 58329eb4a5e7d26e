// Downloading and loading Parakeet versions through the model hub, against a local hub serving the
// generated model set.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/GeneratedParakeetSet.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path generated = fs::path(PARAKEET_TEST_MODELS) / "parakeet-tdt-0.6b-v3";
const std::string hubRepo = "VirelInference/parakeet-tdt-0.6b-v3-coreml";
// The hub serves each bundle as a folder with a single model.onnx, so one request per bundle is
// enough to notice a fetch.
const std::vector<std::string> bundles{"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc",
                                       "JointDecisionv3.mlmodelc"};

// Each test gets a new hub and an empty scratch folder. The registry's base address is shared by
// the whole process, so SetUp sets it again for each test, also after one that has replaced it.
class ParakeetHub : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const auto& bundle : bundles) {
            hub.addFile(hubRepo, bundle + "/model.onnx", readFile(generated / bundle / "model.onnx"));
        }
        hub.addFile(hubRepo, "parakeet_vocab.json", readFile(generated / "parakeet_vocab.json"));
        // Served so that a test can show that files outside the model set are not downloaded.
        hub.addFile(hubRepo, "README.md", "not a model");
    }

    // Sums the requests for the model files alone; the vocabulary is counted separately because it
    // can be fetched without them.
    std::size_t modelRequests() const {
        std::size_t count = 0;
        for (const auto& bundle : bundles) count += hub.fileRequests(bundle + "/model.onnx").size();
        return count;
    }

    LocalHub hub;
    ScratchFolder scratch;
    // Members are initialised in the order of declaration, so root must follow scratch and target
    // must follow root.
    fs::path root = scratch / "Models";
    fs::path target = root / "parakeet-tdt-0.6b-v3";
};

TEST_F(ParakeetHub, DownloadFetchesModelsAndVocabularyOnce) {
    std::vector<DownloadProgress> reports;
    const fs::path result = AsrModels::download(target, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                                [&](const DownloadProgress& p) { reports.push_back(p); });
    EXPECT_EQ(result, target);
    EXPECT_TRUE(AsrModels::modelsExist(target, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
    EXPECT_EQ(readFile(target / "parakeet_vocab.json"), readFile(generated / "parakeet_vocab.json"));
    EXPECT_FALSE(fs::exists(target / "README.md"));
    EXPECT_EQ(hub.fileRequests("parakeet_vocab.json").size(), 1u);  // fetched directly, not by the hub's download
    EXPECT_FALSE(reports.empty());

    // Present now: nothing is fetched and nothing reported.
    const std::size_t before = modelRequests();
    // Cleared so that the check below sees reports from the second call only.
    reports.clear();
    EXPECT_EQ(AsrModels::download(target, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8,
                                  [&](const DownloadProgress& p) { reports.push_back(p); }),
              target);
    EXPECT_EQ(modelRequests(), before);
    EXPECT_TRUE(reports.empty());

    // Only the vocabulary missing: the models are complete, the vocabulary comes again.
    fs::remove(target / "parakeet_vocab.json");
    // Models and vocabulary are checked separately: the model count stays as it was while the
    // vocabulary goes from one request to two.
    AsrModels::download(target, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    EXPECT_EQ(modelRequests(), before);
    EXPECT_EQ(hub.fileRequests("parakeet_vocab.json").size(), 2u);
    EXPECT_TRUE(fs::exists(target / "parakeet_vocab.json"));
}

// The name of the given folder does not decide where files go: they land beside it, in the folder
// named after the repository. The call still returns the path it was given, even though force has
// removed that folder.
TEST_F(ParakeetHub, AnotherTargetNameUsesTheRepositoryFolderAndForceRemovesOnlyTheTarget) {
    const fs::path custom = root / "custom";
    fs::create_directories(custom);
    // Gives force something to delete, so the missing folder afterwards is the result of the call.
    DuzudAdeve::testing::writeFile(custom / "old.txt", "x");
    EXPECT_EQ(AsrModels::download(custom, true, AsrModelVersion::v3, ParakeetEncoderPrecision::int8), custom);
    EXPECT_FALSE(fs::exists(custom));
    EXPECT_TRUE(AsrModels::modelsExist(target, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));

    // Force on a present version: the target is removed and everything comes again.
    const std::size_t before = modelRequests();
    AsrModels::download(target, true, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    EXPECT_GT(modelRequests(), before);
    EXPECT_TRUE(AsrModels::modelsExist(target, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
}

// The files again go to the repository's folder beside custom. Passing no configuration yields the
// default one.
TEST_F(ParakeetHub, DownloadAndLoadGivesADecodingModelSet) {
    const AsrModels models = AsrModels::downloadAndLoad(root / "custom", std::nullopt, AsrModelVersion::v3);
    // Asserted rather than expected, because the decoder and joint are dereferenced below.
    ASSERT_TRUE(models.encoder && models.preprocessor && models.decoder && models.joint);
    EXPECT_FALSE(models.ctcHead);
    EXPECT_EQ(models.vocabulary.size(), 8192u);
    EXPECT_EQ(models.configuration, AsrModels::defaultConfiguration());

    // A frame selecting token 4 ("▁a") at frame 1 decodes through the loaded networks.
    platform::MultiArray encoder({1, 1024, 4}, platform::ArrayDataType::float32);
    // Frames differ in one feature: index 4 is set at frame 1 and index 15 at the others, while 17
    // is set in each. The single token 4 in the result therefore comes from frame 1.
    for (std::int64_t t = 0; t < 4; ++t) {
        encoder.setValue(std::vector<std::int64_t>{0, t == 1 ? 4 : 15, t}, 1.0);
        encoder.setValue(std::vector<std::int64_t>{0, 17, t}, 1.0);
    }
    TdtDecoderState state = TdtDecoderState::make(2);
    const TdtHypothesis h = TdtDecoderV3(ASRConfig::standard())
                                .decodeWithTimings(encoder, 4, 4, *models.decoder, *models.joint, state, 0, true, 0);
    EXPECT_EQ(h.ySequence, (std::vector<int>{4}));
    // The three bytes are U+2581 in UTF-8. The literal is split because a hex escape takes in
    // every hex digit that follows, and the letter a would be read as part of \x81.
    EXPECT_EQ(models.vocabulary.at(h.ySequence.front()),
              "\xE2\x96\x81"
              "a");
}

// Compares the recogniser, which loads through the hub, with a manager built straight from the
// generated set. Equal results show that neither the download nor the wrapper changes what is
// heard.
TEST_F(ParakeetHub, TheFrontDoorsRecogniserHearsWhatTheManagerHears) {
    const auto recognizer = makeOfflineRecognizer({.family = "parakeet", .variant = "v3", .modelsDirectory = root});
    EXPECT_FALSE(recognizer->isAvailable());
    const std::vector<float> audio = DuzudAdeve::testing::spokenAudio(DuzudAdeve::testing::knownSentence(), 30, 48000);
    // Transcribing does not load models on demand: before loadModels it throws.
    EXPECT_THROW(recognizer->transcribe(audio), ASRError);
    recognizer->loadModels();
    ASSERT_TRUE(recognizer->isAvailable());
    EXPECT_TRUE(fs::exists(target / "parakeet_vocab.json"));  // the repository's folder under the root

    AsrManager direct(ASRConfig::standard(), DuzudAdeve::testing::loadGeneratedSet(AsrModelVersion::v3));
    auto state = TdtDecoderState::make(2);
    const ASRResult expected = direct.transcribe(std::span<const float>(audio), state);
    ASRResult heard = recognizer->transcribe(audio);
    EXPECT_EQ(heard.text, "cat sats on mat");
    // The processing time can differ from run to run, so it is copied over before the whole
    // results are compared.
    heard.processingTime = expected.processingTime;
    EXPECT_EQ(heard, expected);
    // Nothing carries over: the same audio again gives the same result.
    heard = recognizer->transcribe(audio);
    heard.processingTime = expected.processingTime;
    EXPECT_EQ(heard, expected);

    recognizer->cleanup();
    EXPECT_FALSE(recognizer->isAvailable());
    // Cleanup drops the loaded models but leaves the recogniser usable: loading again makes it
    // transcribe as before.
    recognizer->loadModels();  // present now: loaded again without fetching
    EXPECT_EQ(recognizer->transcribe(audio).text, expected.text);
}

TEST_F(ParakeetHub, LoadFetchesModelsButNeverTheVocabulary) {
    // Starts from an empty folder and leaves a complete cache, which the second half of the test
    // needs.
    const AsrModels models = AsrModels::load(target, std::nullopt, AsrModelVersion::v3);
    EXPECT_EQ(models.vocabulary.size(), 8192u);

    // A complete cache without the vocabulary: load reports it missing instead of fetching it.
    fs::remove(target / "parakeet_vocab.json");
    // Counted after the first load, so requests made by that load do not enter the comparison.
    const std::size_t before = hub.fileRequests("parakeet_vocab.json").size();
    try {
        (void)AsrModels::load(target, std::nullopt, AsrModelVersion::v3);
        FAIL();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.kind(), AsrModelsError::Kind::modelNotFound);
        // The message is the bare file name, without the folder.
        EXPECT_EQ(e.message(), "parakeet_vocab.json");
    }
    EXPECT_EQ(hub.fileRequests("parakeet_vocab.json").size(), before);
}

TEST_F(ParakeetHub, OfflineDownloadFailsWithoutTouchingTheNetwork) {
    // Offline mode is shared by the whole process. The throw checks record a failure and go on, so
    // the line that switches it off again is reached even when one of them fails, and later tests
    // can download.
    ModelHub::setOfflineMode(true);
    EXPECT_ANY_THROW(AsrModels::download(target, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8));
    EXPECT_ANY_THROW(
        AsrModels::ensureVocabularyDownloaded(AsrModelVersion::v3, ParakeetEncoderPrecision::int8, target));
    ModelHub::setOfflineMode(false);
    // The hub is running and has the files, so zero requests show that the calls failed before
    // contacting it.
    EXPECT_EQ(modelRequests(), 0u);
    EXPECT_TRUE(hub.fileRequests("parakeet_vocab.json").empty());
}

TEST_F(ParakeetHub, AVocabularyAddressThatIsNoURLFails) {
    // Replaces the address set by SetUp; the next test's SetUp puts a hub address back.
    ModelRegistry::setBaseURL("not a url");
    try {
        AsrModels::ensureVocabularyDownloaded(AsrModelVersion::tdtJa, ParakeetEncoderPrecision::int8, target);
        FAIL();
    } catch (const ModelRegistry::Error& e) {
        // The error carries the full address: base, repository, resolve/main and file name. This
        // version's vocabulary is called vocab.json, not parakeet_vocab.json.
        EXPECT_EQ(e.text(), "not a url/VirelInference/parakeet-0.6b-ja-coreml/resolve/main/vocab.json");
    }
    // The version's own folder beside the given target is not created when the address is refused.
    EXPECT_FALSE(fs::exists(root / "parakeet-ja"));
}

// This version has three bundles and no separate encoder, so a null encoder is expected here. The
// head is optional: its absence leaves a null pointer and is not an error.
TEST_F(ParakeetHub, FusedVersionFindsItsCtcHeadLocallyOrGoesWithoutIt) {
    const fs::path fused = fs::path(PARAKEET_TEST_MODELS) / "parakeet-tdt-ctc-110m";
    const std::string fusedRepo = "VirelInference/parakeet-tdt-ctc-110m-coreml";
    // The loop variable is a std::string, not auto, because the list holds character literals and
    // the body appends to the name with +.
    for (const std::string bundle : {"Preprocessor.mlmodelc", "Decoder.mlmodelc", "JointDecision.mlmodelc"}) {
        hub.addFile(fusedRepo, bundle + "/model.onnx", readFile(fused / bundle / "model.onnx"));
    }
    hub.addFile(fusedRepo, "parakeet_vocab.json", readFile(fused / "parakeet_vocab.json"));

    // No head anywhere (the hub has no such repository): the load succeeds without one.
    const fs::path folder = root / "parakeet-tdt-ctc-110m";
    AsrModels models = AsrModels::downloadAndLoad(folder, std::nullopt, AsrModelVersion::tdtCtc110m);
    EXPECT_FALSE(models.encoder);
    EXPECT_FALSE(models.ctcHead);
    EXPECT_EQ(models.vocabulary.size(), 1024u);

    // A head in the version folder is loaded from there.
    fs::copy(fused / "CtcHead.mlmodelc", folder / "CtcHead.mlmodelc", fs::copy_options::recursive);
    // Plain load is enough now: the folder is complete from the first call, and the head has just
    // been copied in from disk.
    models = AsrModels::load(folder, std::nullopt, AsrModelVersion::tdtCtc110m);
    // Asserted because the next line dereferences the head.
    ASSERT_TRUE(models.ctcHead);
    EXPECT_EQ(models.ctcHead->name(), "CtcHead.mlmodelc");
}

}  // namespace
