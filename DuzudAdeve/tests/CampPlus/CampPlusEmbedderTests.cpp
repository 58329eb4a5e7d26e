// The embedder's rules on scripted models: the input scale, missing outputs, the norm floor, cosine.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusConfig.h"
#include "DuzudAdeve/Diarizer/CampPlus/CampPlusEmbedder.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

// A preprocessor that hands the waveform on as one frame of features, and a network answering with
// the given embedding (element type chosen by the test).
struct Scripted {
    // Shared with the embedder, so a test can read the recorded inputs after the embedder has run.
    std::shared_ptr<platform::ScriptedModel> preprocessor = std::make_shared<platform::ScriptedModel>("CamPlusPreprocessor");
    std::shared_ptr<platform::ScriptedModel> network = std::make_shared<platform::ScriptedModel>("CamPlusPlus");

    // Passing a wrong output name simulates a model that lacks the output the embedder looks up.
    explicit Scripted(MultiArray embedding, std::string featuresName = "features", std::string outputName = "embedding") {
        preprocessor->setResponder([featuresName](const FeatureMap& in) {
            return FeatureMap{{featuresName, in.at("waveform").clone()}};
        });
        network->setResponder([embedding, outputName](const FeatureMap&) {
            return FeatureMap{{outputName, embedding.clone()}};
        });
    }
    CampPlusEmbedder embedder() const { return CampPlusEmbedder(CampPlusModels(preprocessor, network)); }
};

TEST(CampPlusEmbedder, SamplesAreScaledAndTheOutputNormalised) {
    // The length of (0, 3, 4) is 5, which gives the expected (0, 0.6, 0.8).
    Scripted scripted(MultiArray::of<float>({1, 3}, {0, 3, 4}));
    auto embedder = scripted.embedder();
    const auto first = embedder.embed(std::vector<float>{0.5f, -1.0f});
    EXPECT_EQ(first, (std::vector<float>{0, 0.6f, 0.8f}));
    const auto inputs = scripted.preprocessor->recordedInputs();
    ASSERT_EQ(inputs.size(), 1u);
    const auto& waveform = inputs[0].at("waveform");
    EXPECT_EQ(waveform.shape(), (platform::MultiArray::Shape{1, 2}));
    // Samples are multiplied by 32768 before the preprocessor: 0.5 becomes 16384 and -1 becomes
    // -32768, the range of 16-bit audio.
    EXPECT_EQ(waveform.value(0), 16384.0);
    EXPECT_EQ(waveform.value(1), -32768.0);
    // The features went to the network unchanged, under "feats".
    EXPECT_EQ(scripted.network->recordedInputs()[0].at("feats").value(1), -32768.0);
    // The same input twice gives the same vector.
    EXPECT_EQ(embedder.embed(std::vector<float>{0.5f, -1.0f}), first);
}

TEST(CampPlusEmbedder, ATinyNormIsDividedByTheFloorAndOtherTypesAreConverted) {
    // The norm, 1e-12, lies below the floor of 1e-9, so the result is not of unit length. The
    // floor also keeps an all-zero embedding from dividing by zero.
    Scripted tiny(MultiArray::of<float>({1, 2}, {1e-12f, 0}));
    const auto floored = tiny.embedder().embed(std::vector<float>{0.1f});
    EXPECT_NEAR(floored[0], 1e-3f, 1e-9f);  // 1e-12 / 1e-9, not 1
    // A double output is converted to float before it is returned; the norm of (6, 8) is 10.
    Scripted wide(MultiArray::of<double>({1, 2}, {6, 8}));
    EXPECT_EQ(wide.embedder().embed(std::vector<float>{0.1f}), (std::vector<float>{0.6f, 0.8f}));
    // An embedding with no elements comes back as an empty vector and is not an error.
    Scripted empty(MultiArray({1, 0}, ArrayDataType::float32));
    EXPECT_TRUE(empty.embedder().embed(std::vector<float>{0.1f}).empty());
}

TEST(CampPlusEmbedder, MissingOutputsAreNamed) {
    struct Case {
        const char* features;
        const char* output;
        const char* message;
    };
    // Just one name is wrong in each row, so the message has to tell which of the two stages
    // failed.
    for (const Case c : {Case{"mel", "embedding", "ASR processing failed: CAM++ preprocessor produced no `features`"},
                         Case{"features", "vector", "ASR processing failed: CAM++ produced no `embedding`"}}) {
        Scripted scripted(MultiArray::of<float>({1, 1}, {1}), c.features, c.output);
        auto embedder = scripted.embedder();
        try {
            embedder.embed(std::vector<float>{0.1f});
            // Records the failure without leaving the function, so the second row still runs.
            ADD_FAILURE() << c.message;
        } catch (const ASRError& error) {
            EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(CampPlusEmbedder, CosineOverTheSharedPositions) {
    // With no shared positions the sum is empty, hence 0.
    EXPECT_EQ(CampPlusEmbedder::cosine({}, {1, 2}), 0.0f);
    // A plain dot product over the shorter length: 1 + 2 + 3 = 6, and the two fives are ignored.
    // Nothing is divided by the norms, so the value is a true cosine only for unit vectors, such
    // as embed returns above the norm floor.
    EXPECT_EQ(CampPlusEmbedder::cosine({1, 2, 3}, {1, 1, 1, 5, 5}), 6.0f);
    EXPECT_EQ(CampPlusEmbedder::cosine({1, 2, 3, 5, 5}, {1, 1, 1}), 6.0f);
    // 192 equal entries of 1/sqrt(192) have squares that sum to 1. The constant under the root
    // must match embeddingDim.
    std::vector<float> unit(CampPlusEmbedder::embeddingDim, 1.0f / std::sqrt(192.0f));
    EXPECT_NEAR(CampPlusEmbedder::cosine(unit, unit), 1.0f, 1e-5f);
}

TEST(CampPlusModels, AGivenModelsRootMustBeAbsolute) {
    // An unset models root is valid; only a given one has to be absolute.
    EXPECT_NO_THROW(CampPlusConfig{}.validate());
    EXPECT_NO_THROW(CampPlusConfig{"/srv/models"}.validate());
    try {
        CampPlusConfig{"models"}.validate();
        ADD_FAILURE();
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::invalidConfiguration);
        // The message names the setting, so a user can tell which value to correct.
        EXPECT_NE(std::string(error.what()).find("campPlusConfig.modelsRoot"), std::string::npos);
    }
}

}  // namespace
