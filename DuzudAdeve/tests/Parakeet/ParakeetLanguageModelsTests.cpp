// A language-specific Parakeet model set named by a configuration type, through a local hub serving
// the generated model set.
#include <gtest/gtest.h>

#include "DuzudAdeve/ASR/AsrModelsError.h"
#include "DuzudAdeve/ASR/Parakeet/ParakeetLanguageModels.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LocalHub;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

const fs::path generatedV3 = fs::path(PARAKEET_TEST_MODELS) / "parakeet-tdt-0.6b-v3";
// SetUp registers each hub file under this repository id, while the configuration reaches the set
// through Repo::parakeetV3, so the two have to name the same repository.
const std::string languageBundleRepo = "VirelInference/parakeet-tdt-0.6b-v3-coreml";

// The generated set as a language bundle with both encoder precisions named.
struct TestLanguageConfig {
    // The generated vocabulary holds 8192 pieces with ids from 0 to 8191, so the blank takes the
    // next id, 8192.
    static constexpr int blankId = 8192;
    static constexpr Repo repo = Repo::parakeetV3;
    static inline const std::string displayName = "Test language Parakeet";
    static inline const std::string loggerCategory = "TestLanguageModels";
    static inline const std::string preprocessorFileName = "Preprocessor.mlmodelc";
    static inline const std::string encoderFileName = "Encoder.mlmodelc";
    static inline const std::string decoderFileName = "Decoder.mlmodelc";
    static inline const std::string vocabularyFileName = "parakeet_vocab.json";
    static inline const std::optional<std::string> jointFileName = "JointDecisionv3.mlmodelc";
    static constexpr bool hasInt8Encoder = true;
    static inline const std::optional<std::string> fp32EncoderFileName = "EncoderFp32.mlmodelc";
};

// The same set without a separate joint network or a second encoder.
struct NoJointConfig : TestLanguageConfig {
    // A static member redeclared here hides the base's by name lookup, and nothing is virtual:
    // code templated on NoJointConfig finds these three, and takes the other names from
    // TestLanguageConfig.
    static inline const std::optional<std::string> jointFileName = std::nullopt;
    static constexpr bool hasInt8Encoder = false;
    static inline const std::optional<std::string> fp32EncoderFileName = std::nullopt;
};

using Bundle = ParakeetLanguageModels<TestLanguageConfig>;

// GoogleTest builds a new fixture object for each test, so each starts with an empty target folder
// and its own hub, whose request counts begin at zero.
class LanguageBundle : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundle calls take no server address, so the registry must point at the local hub
        // before a test downloads anything.
        ModelRegistry::setBaseURL(hub.baseURL());
        for (const std::string bundle :
             {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"}) {
            hub.addFile(languageBundleRepo, bundle + "/model.onnx", readFile(generatedV3 / bundle / "model.onnx"));
        }
        // Both encoder bundles carry the same bytes, so the tests can tell which one was loaded
        // only by the model's name, not by its output.
        hub.addFile(languageBundleRepo, "EncoderFp32.mlmodelc/model.onnx",
                    readFile(generatedV3 / "Encoder.mlmodelc/model.onnx"));
        hub.addFile(languageBundleRepo, "parakeet_vocab.json", readFile(generatedV3 / "parakeet_vocab.json"));
    }
    // Offline mode is a static setting that outlives the fixture. Resetting it here keeps one
    // test's choice from blocking downloads in the next, even when an assertion ended the test
    // early.
    void TearDown() override { ModelHub::setOfflineMode(false); }

    // Sums the requests for the five model.onnx files, both encoders included. Requests for the
    // vocabulary are not part of the count.
    std::size_t requests() const {
        std::size_t count = 0;
        for (const std::string bundle : {"Preprocessor.mlmodelc", "Encoder.mlmodelc", "EncoderFp32.mlmodelc",
                                         "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"})
            count += hub.fileRequests(bundle + "/model.onnx").size();
        return count;
    }

    LocalHub hub;
    ScratchFolder scratch;
    // Members are initialised in declaration order and this path is built from scratch, so it must
    // stay declared after it.
    fs::path target = scratch / "Models" / "parakeet-tdt-0.6b-v3";
};

TEST_F(LanguageBundle, DownloadsLoadsAndReadsTheVocabulary) {
    const Bundle models = Bundle::downloadAndLoad(target);
    EXPECT_TRUE(models.preprocessor && models.encoder && models.decoder && models.joint);
    EXPECT_EQ(models.encoder->name(), "Encoder.mlmodelc");  // int8 by default
    EXPECT_EQ(models.blankId, 8192);
    EXPECT_EQ(models.vocabulary.size(), 8192u);
    EXPECT_EQ(models.configuration.computeUnits, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_TRUE(models.configuration.allowLowPrecisionAccumulationOnGPU);
    EXPECT_TRUE(Bundle::modelsExist(target));

    // Present: a second download asks the hub for nothing.
    const std::size_t before = requests();
    EXPECT_EQ(Bundle::download(target), target);
    EXPECT_EQ(requests(), before);

    // The full-precision encoder on request.
    const Bundle full = Bundle::load(target, false);
    EXPECT_EQ(full.encoder->name(), "EncoderFp32.mlmodelc");

    // A set without a joint loads three models.
    const auto threeModels = ParakeetLanguageModels<NoJointConfig>::load(target);
    // The joint bundle is still on disk from the download above; it is left out because the
    // configuration names none.
    EXPECT_FALSE(threeModels.joint);
    EXPECT_TRUE(threeModels.preprocessor && threeModels.encoder && threeModels.decoder);
}

TEST_F(LanguageBundle, EitherEncoderMakesTheSetPresent) {
    // Encoder.mlmodelc is left out on purpose, and the content "x" is no model: presence is judged
    // by the files being there, not by loading them.
    for (const std::string name :
         {"Preprocessor.mlmodelc", "EncoderFp32.mlmodelc", "Decoder.mlmodelc", "JointDecisionv3.mlmodelc"})
        writeFile(target / name / "model.onnx", "x");
    EXPECT_FALSE(Bundle::modelsExist(target));  // no vocabulary yet
    writeFile(target / "parakeet_vocab.json", "[]");
    EXPECT_TRUE(Bundle::modelsExist(target));
    EXPECT_FALSE(ParakeetLanguageModels<NoJointConfig>::modelsExist(target));  // it needs Encoder.mlmodelc itself
    // The set counts as present, so the download returns the folder at once and leaves the
    // placeholder files as they are.
    EXPECT_EQ(Bundle::download(target), target);
    EXPECT_EQ(requests(), 0u);

    // Forced: the folder is replaced by a fresh download.
    EXPECT_EQ(Bundle::download(target, true, true, true), target);
    // The forced download fetches both encoders, although either one alone would make the set
    // present.
    EXPECT_GT(hub.fileRequests("EncoderFp32.mlmodelc/model.onnx").size(), 0u);
    EXPECT_GT(hub.fileRequests("Encoder.mlmodelc/model.onnx").size(), 0u);
    EXPECT_NE(readFile(target / "Decoder.mlmodelc/model.onnx"), "x");
}

TEST_F(LanguageBundle, OfflineLoadFailsWithoutTouchingTheHub) {
    DuzudAdeve::testing::LogCapture log;
    ModelHub::setOfflineMode(true);
    // The target folder was never filled, so loading has to fail; offline mode then blocks the
    // download that would otherwise follow.
    EXPECT_ANY_THROW(Bundle::load(target));
    EXPECT_TRUE(log.contains("Offline mode: load failed and re-download blocked. "));
    EXPECT_EQ(requests(), 0u);
}

TEST(LanguageBundleVocabulary, ArraysAndObjectsOfPieces) {
    ScratchFolder scratch;
    const auto files = ParakeetLanguageModelFiles::of<TestLanguageConfig>();
    // Each call overwrites the same file and parses it again, so a result depends only on the JSON
    // just passed.
    const auto read = [&](const std::string& json) {
        writeFile(scratch / "parakeet_vocab.json", json);
        return ParakeetLanguageModelLoading::loadVocabulary(files, scratch.path());
    };
    // In an array the position is the token id.
    EXPECT_EQ(read(R"(["a", "b"])"), (TokenVocabulary{{0, "a"}, {1, "b"}}));
    // In an object the key is the id. The key "x" is not a number and is skipped, which leaves ids
    // 0 and 2 with a gap at 1.
    EXPECT_EQ(read(R"({"0": "a", "x": "b", "2": "c"})"), (TokenVocabulary{{0, "a"}, {2, "c"}}));
    // A bare number, invalid JSON, an array of non-strings and an object with a non-string value
    // all end in the same error.
    for (const std::string bad : {"7", "not json", R"([1, 2])", R"({"0": 1})"}) {
        try {
            read(bad);
            FAIL() << bad;
        } catch (const AsrModelsError& e) {
            EXPECT_EQ(e.kind(), AsrModelsError::Kind::loadingFailed);
            EXPECT_EQ(e.message(), "Failed to parse vocab.json - expected array or dictionary format");
        }
    }
    fs::remove(scratch / "parakeet_vocab.json");
    try {
        ParakeetLanguageModelLoading::loadVocabulary(files, scratch.path());
        FAIL();
    } catch (const AsrModelsError& e) {
        EXPECT_EQ(e.kind(), AsrModelsError::Kind::modelNotFound);
        // The message holds the fixed text "vocab.json", while the path carries the file name from
        // the configuration.
        EXPECT_EQ(e.message(), "vocab.json");
        EXPECT_EQ(e.path(), scratch / "parakeet_vocab.json");
    }
}

}  // namespace
