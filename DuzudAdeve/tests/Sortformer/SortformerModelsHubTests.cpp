// The generated streaming Sortformer bundles through ONNX Runtime, fetched from a local hub: the
// geometry in their metadata, both output namings, and the hub's recovery from a damaged bundle (and
// its refusal to re-download in offline mode).
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelRegistry.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"
#include "DuzudAdeve/testing/LocalHub.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Sortformer/SortformerTestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::readFile;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;
namespace fs = std::filesystem;

namespace {

const fs::path streamingSet = fs::path(SORTFORMER_TEST_MODELS) / "diar-streaming-sortformer-coreml";

class StreamingSortformerHub : public sortformer_testing::SortformerHubTest {
protected:
    // One chunk of a known level through the model: the chunk's embeddings carry its mean log-mel.
    static void expectOneChunk(const SortformerModels& models, const SortformerConfig& config) {
        const int melFrames = config.chunkMelFrames();
        const std::vector<float> chunk(static_cast<std::size_t>(melFrames) * 128, -2.0f);
        const std::vector<float> fifo(3 * 512, 0.0f);
        const auto out = SortformerInternals::runMainModel(models, chunk, melFrames, {}, 0, fifo, 3);
        const int frames = melFrames / 8;
        EXPECT_EQ(out.chunkLength, frames);
        ASSERT_EQ(out.chunkEmbeddings.size(), static_cast<std::size_t>(frames) * 512);
        EXPECT_FLOAT_EQ(out.chunkEmbeddings[0], -2.0f);
        EXPECT_FLOAT_EQ(out.chunkEmbeddings[200], 0.0f);
        // The packed sequence: the 3 valid FIFO rows, then the chunk's frames; two voices, two empty slots.
        ASSERT_EQ(out.predictions.size(), static_cast<std::size_t>(3 + frames) * 4);
        EXPECT_NEAR(out.predictions[static_cast<std::size_t>(3 + frames - 1) * 4], 1.0f / (1.0f + std::exp(-13.5f)),
                    1e-5);
        EXPECT_EQ(out.predictions.back(), 0.0f);
    }

    fs::path root = scratch.path() / "Models";
};

}  // namespace

TEST_F(StreamingSortformerHub, BundlesLoadWithTheirGeometry) {
    const auto& fast = SortformerConfig::fastV2_1();
    const auto models = SortformerModels::loadFromHuggingFace(fast, root);
    EXPECT_TRUE(fs::exists(root / "sortformer" / "v3" / "fp16" / "Sortformer_v2.1.mlmodelc" / "model.onnx"));
    EXPECT_EQ(models.embeddedConfig(), (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));
    expectOneChunk(models, fast);  // "_out" names, half-precision embeddings

    SortformerConfig::Arguments palettized;
    palettized.modelVariant = SortformerConfig::Variant::fastV2_1;
    palettized.precision = SortformerConfig::ModelPrecision::palettized;
    const SortformerConfig plain(palettized);
    expectOneChunk(SortformerModels::loadFromHuggingFace(plain, root, platform::ComputeUnits::cpuOnly), plain);

    // A geometry key that is no number: no embedded configuration.
    const auto efficient = SortformerModels::loadFromHuggingFace(SortformerConfig::efficientV2_1(), root);
    EXPECT_FALSE(efficient.embeddedConfig());

    // From a path: compiled first, then loaded.
    const auto local = SortformerModels::load(fast, streamingSet / "v3" / "fp16" / "Sortformer_v2.1.mlmodelc");
    EXPECT_EQ(local.embeddedConfig(), models.embeddedConfig());
    EXPECT_GE(local.compilationDuration(), 0.0);
}

TEST_F(StreamingSortformerHub, ADamagedBundleIsFetchedAgainUnlessOffline) {
    const auto& fast = SortformerConfig::fastV2_1();
    SortformerModels::loadFromHuggingFace(fast, root);
    const auto file = root / "sortformer" / "v3" / "fp16" / "Sortformer_v2.1.mlmodelc" / "model.onnx";
    const auto original = readFile(file);
    const auto path = std::string("v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx");
    EXPECT_EQ(hub.fileRequests(path).size(), 1u);

    writeFile(file, "damaged");
    ModelHub::setOfflineMode(true);
    EXPECT_ANY_THROW(SortformerModels::loadFromHuggingFace(fast, root));
    ModelHub::setOfflineMode(false);
    EXPECT_EQ(readFile(file), "damaged");  // offline: the cache is kept, nothing fetched
    EXPECT_EQ(hub.fileRequests(path).size(), 1u);

    const auto repaired = SortformerModels::loadFromHuggingFace(fast, root);
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(hub.fileRequests(path).size(), 2u);
    EXPECT_EQ(repaired.embeddedConfig(), (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));
}
