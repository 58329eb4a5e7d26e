// The generated streaming Sortformer bundles through ONNX Runtime, fetched from a local hub: the
// geometry in their metadata, both output namings, and the hub's recovery from a damaged bundle (and
// its refusal to re-download in offline mode).
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerDiarizer.h"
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

// Every streaming variant's bundle through the hub at its preset's shapes: the geometry in its
// metadata, one chunk through it, and a bundle whose geometry disagrees with its preset logged as the
// diarizer installs it.
TEST_F(StreamingSortformerHub, EveryVariantAtItsPresetsShapes) {
    using V = SortformerConfig::Variant;
    for (const auto variant : allCases<V>()) {
        const auto& config = ModelNames::Sortformer::defaultConfiguration(variant);
        SCOPED_TRACE(ModelNames::Sortformer::fileName(variant));
        auto models = SortformerModels::loadFromHuggingFace(config, root, platform::ComputeUnits::cpuOnly);
        EXPECT_TRUE(fs::exists(root / "sortformer" / ModelNames::Sortformer::fileName(variant) / "model.onnx"));
        const SortformerModels::EmbeddedConfig preset{config.chunkLen, config.chunkLeftContext,
                                                      config.chunkRightContext, config.fifoLen, config.spkcacheLen};
        const auto embedded = models.embeddedConfig();
        if (variant == V::efficientV2_1) EXPECT_FALSE(embedded);
        else if (variant == V::fastV2) EXPECT_EQ(embedded->spkcacheLen, 100);
        else EXPECT_EQ(embedded, preset);
        expectOneChunk(models, config);

        DuzudAdeve::testing::LogCapture log;
        SortformerDiarizer diarizer(config);
        diarizer.initialize(std::move(models));
        EXPECT_EQ(log.contains("Sortformer config mismatch"), variant == V::fastV2);
    }
}

// A fault the hub calls transient fails the load with the cache kept for a resume; the next load
// fetches only what is missing.
TEST_F(StreamingSortformerHub, ATransientFaultKeepsTheCache) {
    const auto& fast = SortformerConfig::fastV2_1();
    const auto path = std::string("v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx");
    for (int i = 0; i < 4; ++i) hub.inject(path, DuzudAdeve::testing::LocalHub::Fault::unavailable, "0");
    {
        DuzudAdeve::testing::VirtualDownloadTime time(true);  // the retries' waits pass at once
        DuzudAdeve::testing::LogCapture log;
        EXPECT_ANY_THROW(SortformerModels::loadFromHuggingFace(fast, root, std::nullopt, {}, time.config()));
        EXPECT_TRUE(log.contains("Load failed with transient network error; preserving model cache for resume."));
        EXPECT_FALSE(log.contains("First load failed"));
    }
    EXPECT_EQ(hub.fileRequests(path).size(), 4u);
    EXPECT_TRUE(fs::exists(root / "sortformer"));
    const auto models = SortformerModels::loadFromHuggingFace(fast, root);
    EXPECT_EQ(hub.fileRequests(path).size(), 5u);
    EXPECT_EQ(models.embeddedConfig(), (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));
}

// A load that fails again after the purge and a fresh download purges nothing more and says whether
// the download was whole.
TEST_F(StreamingSortformerHub, ASecondFailureIsDiagnosedNotPurgedAgain) {
    const auto& fast = SortformerConfig::fastV2_1();
    SortformerModels::loadFromHuggingFace(fast, root);
    const auto file = root / "sortformer" / "v3" / "fp16" / "Sortformer_v2.1.mlmodelc" / "model.onnx";
    const auto path = std::string("v3/fp16/Sortformer_v2.1.mlmodelc/model.onnx");
    writeFile(file, "damaged");
    hub.addFile("VirelInference/diar-streaming-sortformer-coreml", path, "published but broken");
    DuzudAdeve::testing::LogCapture log;
    EXPECT_ANY_THROW(SortformerModels::loadFromHuggingFace(fast, root));
    EXPECT_EQ(log.count("First load failed: "), 1u);
    EXPECT_TRUE(log.contains("Load still failing but all 1 required sortformer files match their published"));
    EXPECT_EQ(readFile(file), "published but broken");  // the second download stays
    EXPECT_EQ(hub.fileRequests(path).size(), 2u);
}
