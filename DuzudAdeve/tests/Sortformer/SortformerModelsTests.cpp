// The streaming Sortformer model set on scripted models: the compute-unit policy, the geometry in the
// model's metadata, the input arrays and the output names it accepts.
#include <gtest/gtest.h>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"
#include "DuzudAdeve/tests/Sortformer/SortformerTestSupport.h"

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;

namespace {

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

// The model's description carries nothing but this metadata. Its answers are queued separately
// with enqueueOutputs, so tests that read only the metadata need not queue any.
std::shared_ptr<platform::ScriptedModel> withMetadata(std::map<std::string, std::string> metadata) {
    platform::ModelDescription description;
    description.metadata = std::move(metadata);
    return std::make_shared<platform::ScriptedModel>("Sortformer", description);
}

// Precision is set through Arguments, so the preset is rebuilt field by field. Only the fields
// listed here are carried over; a preset value kept anywhere else falls back to the Arguments
// default, and a case that depends on it needs a line here.
SortformerConfig withPrecision(const SortformerConfig& preset, SortformerConfig::ModelPrecision precision) {
    SortformerConfig::Arguments arguments;
    arguments.modelVariant = preset.modelVariant();
    arguments.precision = precision;
    arguments.chunkLen = preset.chunkLen;
    arguments.chunkRightContext = preset.chunkRightContext;
    arguments.fifoLen = preset.fifoLen;
    arguments.spkcacheUpdatePeriod = preset.spkcacheUpdatePeriod;
    return SortformerConfig(arguments);
}

}  // namespace

TEST(SortformerModels, ComputeUnitPolicy) {
    using P = SortformerConfig::ModelPrecision;
    using U = platform::ComputeUnits;
    struct Case {
        SortformerConfig config;
        std::uint64_t memory;
        U units;
    };
    // The CPU-only answer takes three things together: a highContext variant, fp16 precision and
    // less than 8 GiB. The other rows each miss one: 8 GiB exactly stays on all units, the
    // palettized head does so even at 4 GiB, and fastV2_1 at 2 GiB.
    const Case cases[] = {
        {SortformerConfig::fastV2_1(), 2 * GiB, U::all},
        {SortformerConfig::highContextV2(), 16 * GiB, U::all},
        {SortformerConfig::highContextV2(), 8 * GiB, U::all},
        {SortformerConfig::highContextV2(), static_cast<std::uint64_t>(7.9 * GiB), U::cpuOnly},
        {SortformerConfig::highContextV2_1(), 4 * GiB, U::cpuOnly},
        {withPrecision(SortformerConfig::highContextV2(), P::palettized), 4 * GiB, U::all},
        {SortformerConfig(SortformerConfig::Arguments{}), 1 * GiB, U::all},
    };
    // The capture has to exist before the loop, because the messages are logged while
    // recommendedComputeUnits runs.
    DuzudAdeve::testing::LogCapture log;
    for (const auto& c : cases) EXPECT_EQ(SortformerModels::recommendedComputeUnits(c.config, c.memory), c.units);
    // The two small machines are told why, with the facts and the way out, in this platform's terms.
    EXPECT_EQ(log.count("Loading large fp16 highContextV2 head on a 7.9GB machine on the CPU only"), 1u) << log.text();
    EXPECT_EQ(log.count("Loading large fp16 highContextV2_1 head on a 4.0GB machine on the CPU only"), 1u);
    EXPECT_EQ(log.count("pass computeUnits explicitly to override."), 2u);
    EXPECT_FALSE(log.contains("ANE") || log.contains("#726"));

    // The environment lookup is passed in as a function, so the result does not depend on the
    // variables of the machine running the test. A lookup that finds CI gives cpuAndNeuralEngine;
    // one that finds nothing gives all units.
    const auto configuration =
        SortformerModels::defaultConfiguration([](const char* name) -> std::optional<std::string> {
            return std::string(name) == "CI" ? std::optional<std::string>("") : std::nullopt;
        });
    EXPECT_EQ(configuration.computeUnits, U::cpuAndNeuralEngine);
    EXPECT_TRUE(configuration.allowLowPrecisionAccumulationOnGPU);
    EXPECT_EQ(
        SortformerModels::defaultConfiguration([](const char*) { return std::optional<std::string>(); }).computeUnits,
        U::all);
}

TEST(SortformerModels, EmbeddedConfiguration) {
    // The values are text, and "+1" has to come out as 1 below: a leading plus sign is accepted.
    const std::map<std::string, std::string> geometry{{"chunk_len", "6"},
                                                      {"chunk_left_context", "+1"},
                                                      {"chunk_right_context", "7"},
                                                      {"fifo_len", "40"},
                                                      {"spkcache_len", "188"}};
    const auto config = SortformerConfig::fastV2_1();
    EXPECT_EQ(SortformerModels(config, withMetadata(geometry), 0).embeddedConfig(),
              (SortformerModels::EmbeddedConfig{6, 1, 7, 40, 188}));
    for (const auto& [key, value] : std::map<std::string, std::string>{
             {"fifo_len", "forty"}, {"fifo_len", ""}, {"spkcache_len", "1.5"}, {"chunk_len", " 6"}}) {
        // Starting again from the full geometry leaves one bad value per round, which is enough to
        // lose all five numbers. The whole text has to be an integer: "1.5" is refused for what
        // follows the 1, " 6" for its leading space.
        auto broken = geometry;
        broken[key] = value;
        EXPECT_FALSE(SortformerModels(config, withMetadata(broken), 0).embeddedConfig()) << key << "=" << value;
    }
    // An absent key counts like an unreadable one: four good numbers out of five still give no
    // configuration.
    auto missing = geometry;
    missing.erase("chunk_right_context");
    EXPECT_FALSE(SortformerModels(config, withMetadata(missing), 0).embeddedConfig());
    EXPECT_FALSE(SortformerModels(config, withMetadata({}), 0).embeddedConfig());
}

// Each input array takes what fits of its values and zeros after them; the outputs are found under
// either name, half-precision embeddings widened.
TEST(SortformerModels, InputsAndOutputNames) {
    const auto& config = SortformerConfig::fastV2_1();
    auto model = withMetadata({});
    // Two frames of 512 values. 0.5 is exact in half precision, so the widened value can be
    // compared for equality further down.
    MultiArray halfEmbeddings({1, 2, 512}, ArrayDataType::float16);
    halfEmbeddings.setValue(1, 0.5);
    model->enqueueOutputs(
        {{"speaker_preds_out", MultiArray::of<float>({1, 2, 4}, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f})},
         {"chunk_pre_encoder_lengths_out", MultiArray::of<std::int32_t>({1}, {2})},
         {"chunk_pre_encoder_embs_out", halfEmbeddings}});
    const SortformerModels models(config, model, 0);
    // 200 frames are offered to an input that holds 112 (8 left, 48 core, 56 right), so the first
    // 14,336 of 25,600 values fit and the rest are dropped.
    const std::vector<float> longChunk(200 * 128, 1.0f);
    const std::vector<float> shortFifo(3 * 512, 2.0f);
    const auto out = SortformerInternals::runMainModel(models, longChunk, 104, {}, 0, shortFifo, 3);
    EXPECT_EQ(out.predictions, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f}));
    EXPECT_EQ(out.chunkLength, 2);
    ASSERT_EQ(out.chunkEmbeddings.size(), 1024u);
    EXPECT_EQ(out.chunkEmbeddings[1], 0.5f);

    const auto inputs = model->recordedInputs().back();
    const auto& chunk = inputs.at("chunk");
    EXPECT_EQ(chunk.shape(), (MultiArray::Shape{1, 112, 128}));
    EXPECT_EQ(chunk.value(112 * 128 - 1), 1.0);
    const auto& fifo = inputs.at("fifo");
    EXPECT_EQ(fifo.shape(), (MultiArray::Shape{1, 40, 512}));
    // Three rows of 512 fill indexes 0 to 1535; index 1536 is the first of the zero padding up to
    // 40 rows.
    EXPECT_EQ(fifo.value(3 * 512 - 1), 2.0);
    EXPECT_EQ(fifo.value(3 * 512), 0.0);
    EXPECT_EQ(inputs.at("spkcache").shape(), (MultiArray::Shape{1, 188, 512}));
    EXPECT_EQ(inputs.at("spkcache").value(0), 0.0);
    // The lengths are the caller's numbers, not the array sizes: 104 goes through although all 112
    // frames of the array are filled.
    EXPECT_EQ(inputs.at("chunk_lengths").value(0), 104);
    EXPECT_EQ(inputs.at("fifo_lengths").value(0), 3);
    EXPECT_EQ(inputs.at("spkcache_lengths").value(0), 0);

    // A shorter chunk next: what the longer one left behind is cleared.
    model->enqueueOutputs({{"speaker_preds", MultiArray({1, 1, 4}, ArrayDataType::float32)},
                           {"chunk_pre_encoder_lengths_out", MultiArray({0}, ArrayDataType::int32)},
                           {"chunk_pre_encoder_lengths", MultiArray::of<std::int32_t>({1}, {1})},
                           {"chunk_pre_encoder_embs", MultiArray({1, 1, 512}, ArrayDataType::float32)}});
    const std::vector<float> shortChunk(10 * 128, 3.0f);
    const auto plain = SortformerInternals::runMainModel(models, shortChunk, 10, {}, 0, {}, 0);
    EXPECT_EQ(plain.chunkLength, 1);  // the empty "_out" length gives way to the plain one
    // Both calls go through the same SortformerModels object, which is what makes leftovers
    // possible. Ten frames end at index 1279; indexes 1280 and 14,335 held 1.0 in the call before,
    // so zeros there show that the tail was cleared.
    const auto second = model->recordedInputs().back().at("chunk");
    EXPECT_EQ(second.value(10 * 128 - 1), 3.0);
    EXPECT_EQ(second.value(10 * 128), 0.0);
    EXPECT_EQ(second.value(112 * 128 - 1), 0.0);

    struct Case {
        FeatureMap outputs;
        std::string message;
    };
    const auto preds = MultiArray({1, 1, 4}, ArrayDataType::float32);
    const auto length = MultiArray::of<std::int32_t>({1}, {1});
    const auto embs = MultiArray({1, 1, 512}, ArrayDataType::float32);
    // Each row leaves out exactly one of the three outputs, under both of its names, so the
    // message can only come from that one.
    const Case cases[] = {
        {{{"chunk_pre_encoder_lengths", length}, {"chunk_pre_encoder_embs", embs}},
         "Inference failed: Missing speaker_preds or speaker_preds_out"},
        {{{"speaker_preds", preds}, {"chunk_pre_encoder_embs", embs}},
         "Inference failed: Missing chunk_pre_encoder_lengths or chunk_pre_encoder_lengths_out"},
        {{{"speaker_preds", preds}, {"chunk_pre_encoder_lengths", length}},
         "Inference failed: Missing chunk_pre_encoder_embs_out"},
    };
    for (const auto& c : cases) {
        model->enqueueOutputs(c.outputs);
        EXPECT_EQ(sortformer_testing::thrownText(
                      [&] { SortformerInternals::runMainModel(models, shortChunk, 10, {}, 0, {}, 0); }),
                  c.message);
    }
}

// A configuration of no bundle is refused before the hub is asked anything.
TEST(SortformerModels, AHandMadeConfigurationHasNoBundle) {
    const auto message = sortformer_testing::thrownText([] {
        // The default Arguments describe a configuration without a bundle. The full text is
        // compared, so a failure over the folder, which would read differently, cannot pass for
        // the refusal.
        SortformerModels::loadFromHuggingFace(SortformerConfig(SortformerConfig::Arguments{}),
                                              std::filesystem::path("/nonexistent/models"));
    });
    EXPECT_EQ(message, "Failed to load Sortformer model: Unsupported Sortformer configuration");
}
