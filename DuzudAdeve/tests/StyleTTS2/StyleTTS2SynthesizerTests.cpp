// The eight-model chain on scripted models over a repository folder whose files are present (nothing is
// fetched): token buckets, padding, the noise the sampler gets, the blend, the shape checks, the tail trim.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames+Synthesizers.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2MultiArray.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2NoiseSource.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Synthesizer.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ModelStore.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2OutputRoles.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/StyleTTS2/StyleTTS2TestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using DuzudAdeve::styletts2_testing::caught;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
namespace fs = std::filesystem;
namespace Arrays = StyleTTS2MultiArray;

namespace {

// Integer and half-precision tensors come back as floats too, so tests can compare an input
// without knowing its element type. A missing input throws and fails the test.
std::vector<float> floats(const FeatureMap& inputs, const std::string& name) {
    return Arrays::extractFloats(inputs.at(name));
}

// Every bundle present as a folder and answered by a scripted model that behaves like the real chain
// with small channel counts: each token gets 2 frames, each frame 300 samples (+ `decoderExtra`).
struct ScriptedChain {
    DuzudAdeve::testing::ScratchFolder scratch{"styletts2-scripted"};
    std::map<std::string, std::shared_ptr<ScriptedModel>> bundles;
    // One entry per loader call, in order, with the units asked for; its size shows whether a
    // model was loaded again or reused.
    std::vector<std::pair<std::string, platform::ComputeUnits>> loads;
    std::shared_ptr<StyleTTS2ModelStore> store;
    // Zero is a valid length here, so the unset state is negative.
    long long decoderSamples = -1;  // when set, the decoder's output length
    // The two levels fill the reference and the predicted style vectors. They differ so that the
    // share of each can be read from a blended value.
    float refLevel = 2.0f;
    float predictedLevel = 1.0f;
    // The first name carries the durations and the second d_en; further names get a one-value
    // tensor and exist only to make the output count wrong.
    std::vector<std::string> bertOutputs{"bert_dur", "d_en"};
    int dEnLast = 0;  // when set, the d_en tensor's last size

    explicit ScriptedChain(platform::ComputeUnits units = platform::ComputeUnits::all) {
        // Offline mode is global: a bundle missing on disk becomes an error, not a download. The
        // destructor turns it off again, so two of these objects must not overlap in one test.
        ModelHub::setOfflineMode(true);
        for (const auto& name : ModelNames::StyleTTS2::allModels()) {
            // Empty folders are enough for the store to count the bundles as present. They have to
            // exist before loadIfNeeded() looks for them.
            fs::create_directories(scratch.path() / "styletts2" / name);
            bundles[name] = std::make_shared<ScriptedModel>(name);
        }
        script();
        // The loader captures this object, as do several responders, so it must not be copied or
        // moved while the store is in use.
        store = std::make_shared<StyleTTS2ModelStore>(
            scratch.path(), units, [this](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
                loads.emplace_back(bundle.filename().string(), configuration.computeUnits);
                return bundles.at(bundle.filename().string());
            });
        store->loadIfNeeded();
    }
    ~ScriptedChain() { ModelHub::setOfflineMode(false); }

    ScriptedModel& model(const std::string& name) { return *bundles.at(name); }

    void script() {
        model("text_encoder_fp16.mlmodelc").setResponder([](const FeatureMap& in) {
            const auto n = in.at("tokens").shape()[1];
            return FeatureMap{{"t_en", MultiArray({1, 3, n}, platform::ArrayDataType::float32)}};
        });
        for (const char* name : {"bert_fp16.mlmodelc", "bert_fp16_t64.mlmodelc", "bert_fp16_t128.mlmodelc",
                                 "bert_fp16_t256.mlmodelc"}) {
            // One responder serves the default and the buckets because it sizes its outputs by the
            // tokens it receives, padding included.
            model(name).setResponder([this](const FeatureMap& in) {
                const auto t = in.at("tokens").shape()[1];
                FeatureMap out;
                out[bertOutputs[0]] = MultiArray({1, t, 2}, platform::ArrayDataType::float32);
                // d_en is half precision while the other outputs are full, so the step that cuts
                // it to the real tokens has to handle that type.
                out[bertOutputs[1]] = MultiArray({1, 4, dEnLast ? dEnLast : t}, platform::ArrayDataType::float16);
                for (std::size_t i = 2; i < bertOutputs.size(); ++i) out[bertOutputs[i]] = MultiArray({1}, platform::ArrayDataType::float32);
                return out;
            });
        }
        model("ref_encoder_fp16.mlmodelc").setResponder([this](const FeatureMap&) {
            return FeatureMap{{"ref_s", Arrays::makeFloat32(std::vector<float>(256, refLevel), {1, 256})}};
        });
        for (const char* name : {"fused_diffusion_sampler_fp16.mlmodelc", "fused_diffusion_sampler_fp16_t64.mlmodelc",
                                 "fused_diffusion_sampler_fp16_t128.mlmodelc", "fused_diffusion_sampler_fp16_t256.mlmodelc"}) {
            model(name).setResponder([this](const FeatureMap&) {
                return FeatureMap{{"s_pred", Arrays::makeFloat32(std::vector<float>(256, predictedLevel), {1, 256})}};
            });
        }
        model("duration_predictor_fp16.mlmodelc").setResponder([](const FeatureMap& in) {
            const auto n = in.at("text_mask").shape()[1];
            // Two bins of +30 per token: two frames each.
            return FeatureMap{{"d_pred", MultiArray({1, n, 5}, platform::ArrayDataType::float32)},
                              {"logits", Arrays::makeFloat32(std::vector<float>(n * 2, 30.0f), {1, n, 2})}};
        });
        model("fused_f0n_har_source.mlmodelc").setResponder([](const FeatureMap& in) {
            const auto f = in.at("en").shape()[2];
            return FeatureMap{{"f0", MultiArray({1, 2 * f}, platform::ArrayDataType::float32)},
                              {"har", MultiArray({1, 1, 300 * f}, platform::ArrayDataType::float32)},
                              {"n", MultiArray({1, 2 * f}, platform::ArrayDataType::float32)}};
        });
        model("decoder_pre_fp16.mlmodelc").setResponder([](const FeatureMap& in) {
            const auto f = in.at("asr").shape()[2];
            // Two steps per frame, which the upsampler's responder halves again to get back to
            // frames.
            return FeatureMap{{"x_pre", MultiArray({1, 512, 2 * f}, platform::ArrayDataType::float32)}};
        });
        model("decoder_upsample_fp16.mlmodelc").setResponder([this](const FeatureMap& in) {
            const auto f = in.at("x_pre").shape()[2] / 2;
            // Two tokens make four frames and so 4 * 300 + 50 = 1250 samples, of which the
            // synthesizer must return 1200.
            const auto count = decoderSamples >= 0 ? decoderSamples : 300 * f + 50;
            // The waveform is filled with the first value of the style it was given, which lets a
            // test read the blended reference style straight from the audio.
            const float level = Arrays::extractFloats(in.at("ref"))[0];
            return FeatureMap{{"waveform", Arrays::makeFloat32(std::vector<float>(count, level), {1, count})}};
        });
    }

    // Ids run from 43 to 68 and then repeat, so none equals the pad 0 and padding can be told from
    // content. The mel is three frames of 80 equal values. Each call makes a new synthesizer over
    // the shared store, so buckets loaded by one call are there for the next.
    std::vector<float> speak(int tokens, float alpha = 0.3f, float beta = 0.7f, std::uint64_t seed = 7) {
        std::vector<std::int32_t> ids(static_cast<std::size_t>(tokens));
        for (int i = 0; i < tokens; ++i) ids[i] = 43 + i % 26;
        return StyleTTS2Synthesizer(store).synthesize(ids, std::vector<float>(80 * 3, -1.0f), 3, alpha, beta, seed);
    }
};

}  // namespace

TEST(StyleTTS2Synthesizer, TokenCountsChooseTheDefaultOrABucket) {
    ScriptedChain chain;
    // The sizes sit on both sides of each edge: 57 is the last that fits the default, 58 the first
    // for the 64 bucket, 65 the first for 128.
    const struct {
        int tokens;
        const char* bert;
        int padded;
    } cases[] = {{57, "bert_fp16.mlmodelc", 57},      {58, "bert_fp16_t64.mlmodelc", 64},
                 {64, "bert_fp16_t64.mlmodelc", 64},  {65, "bert_fp16_t128.mlmodelc", 128},
                 {256, "bert_fp16_t256.mlmodelc", 256}};
    for (const auto& c : cases) {
        // Two cases share the 64 bucket, so its count is compared with the value before the call
        // and not with one.
        const auto before = chain.model(c.bert).predictionCount();
        const auto samples = chain.speak(c.tokens);
        // The length follows the real tokens: 58 tokens give 58 * 2 * 300 = 34800 samples, where
        // the padded 64 would give 38400.
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(c.tokens) * 2 * 300) << c.tokens;
        ASSERT_EQ(chain.model(c.bert).predictionCount(), before + 1) << c.tokens;
        EXPECT_EQ(chain.model(c.bert).recordedInputs().back().at("tokens").shape()[1], c.padded);
    }
    const auto tooMany = caught([&] { chain.speak(257); });
    EXPECT_EQ(tooMany.kind(), StyleTTS2Error::Kind::noBucketAvailable);
    EXPECT_EQ(tooMany.count(), 257);
}

TEST(StyleTTS2Synthesizer, PadsTheIdsAndFeedsTheSeededNoise) {
    ScriptedChain chain;
    chain.speak(10, 0.3f, 0.7f, 0);
    const auto bertIn = chain.model("bert_fp16.mlmodelc").recordedInputs().back();
    const auto tokens = floats(bertIn, "tokens");
    const auto mask = floats(bertIn, "attention_mask");
    ASSERT_EQ(tokens.size(), 57u);
    for (int i = 0; i < 57; ++i) {
        // Ten ids, 43 to 52, are followed by zeros up to 57, and the mask marks exactly the ten;
        // without it the model could not tell padding from tokens.
        EXPECT_EQ(tokens[i], i < 10 ? static_cast<float>(43 + i) : 0.0f) << i;
        EXPECT_EQ(mask[i], i < 10 ? 1.0f : 0.0f) << i;
    }
    const auto samplerIn = chain.model("fused_diffusion_sampler_fp16.mlmodelc").recordedInputs().back();
    // The call used seed 0, which must give the same draws as this constant.
    StyleTTS2NoiseSource noise(0xDEADBEEFCAFEBABEULL);
    // The 1280 values are one continuous sequence: the first 256 start the sampler and the other
    // 1024 are its four later noises of 256. Drawing them in another order would change the voice
    // for a given seed.
    const auto draws = noise.nextGaussianArray(1280);
    EXPECT_EQ(floats(samplerIn, "noise_init"), std::vector<float>(draws.begin(), draws.begin() + 256));
    EXPECT_EQ(floats(samplerIn, "noises_aux"), std::vector<float>(draws.begin() + 256, draws.end()));
    EXPECT_EQ(samplerIn.at("noises_aux").shape(), (MultiArray::Shape{4, 1, 1, 256}));
    // The embedding goes in at the padded length of 57, unlike d_en below; its last size of 2 is
    // the scripted channel count.
    EXPECT_EQ(samplerIn.at("embedding").shape(), (MultiArray::Shape{1, 57, 2}));
    // The duration predictor gets d_en cut to the real tokens.
    const auto durationIn = chain.model("duration_predictor_fp16.mlmodelc").recordedInputs().back();
    EXPECT_EQ(durationIn.at("d_en").shape(), (MultiArray::Shape{1, 4, 10}));
    // The text encoder sees the ids unpadded.
    EXPECT_EQ(chain.model("text_encoder_fp16.mlmodelc").recordedInputs().back().at("tokens").shape(),
              (MultiArray::Shape{1, 10}));
}

TEST(StyleTTS2Synthesizer, BlendsTheStylesByAlphaAndBeta) {
    ScriptedChain chain;  // predicted style 1, reference style 2
    const struct {
        float alpha, beta, ref, s;
    } cases[] = {{1, 1, 1, 1}, {0, 0, 2, 2}, {0.3f, 0.7f, 1.7f, 1.3f}};
    for (const auto& c : cases) {
        const auto samples = chain.speak(3, c.alpha, c.beta);
        EXPECT_NEAR(samples.front(), c.ref, 1e-6) << c.alpha;  // the decoder's level is ref128[0]
        const auto s = floats(chain.model("duration_predictor_fp16.mlmodelc").recordedInputs().back(), "s");
        EXPECT_NEAR(s[0], c.s, 1e-6) << c.beta;
    }
}

TEST(StyleTTS2Synthesizer, TrimsTheTailAndRefusesWhatWouldReadPastAnArray) {
    ScriptedChain chain;
    // The tail of 50 samples takes everything here, so the result is empty; one sample more leaves
    // exactly one. A shorter length must not turn into a negative count.
    chain.decoderSamples = 50;
    EXPECT_TRUE(chain.speak(2).empty());
    chain.decoderSamples = 51;
    EXPECT_EQ(chain.speak(2).size(), 1u);
    chain.decoderSamples = -1;

    // Taken before the two bad calls and compared after them, to show that both are refused before
    // the text encoder runs.
    const auto encoded = chain.model("text_encoder_fp16.mlmodelc").predictionCount();
    const auto empty = caught([&] {
        // The mel is valid for its one frame, so the empty id list is the only thing that can be
        // refused.
        StyleTTS2Synthesizer(chain.store).synthesize({}, std::vector<float>(80, 0.0f), 1, 0.3f, 0.7f, 1);
    });
    EXPECT_STREQ(empty.what(), "StyleTTS2 text_encoder tensor shape mismatch: expected [1, N \u2265 1], got [1, 0]");
    const auto mel = caught([&] {
        StyleTTS2Synthesizer(chain.store).synthesize({5}, std::vector<float>(81, 0.0f), 1, 0.3f, 0.7f, 1);
    });
    EXPECT_STREQ(mel.what(), "StyleTTS2 ref_encoder tensor shape mismatch: expected 80 \u00D7 1 values, got 81 values");
    EXPECT_EQ(chain.model("text_encoder_fp16.mlmodelc").predictionCount(), encoded);

    // The ten ids are padded to 57, so a d_en of 64 does not match what was asked for. Cutting it
    // by the expected size would read from the wrong places, so the mismatch is reported with both
    // shapes.
    chain.dEnLast = 64;
    const auto dEn = caught([&] { chain.speak(10); });
    EXPECT_EQ(dEn.text(), "bert.d_en");
    EXPECT_EQ(dEn.expected(), "[1, C, 57]");
    EXPECT_EQ(dEn.got(), "[1, 4, 64]");
    chain.dEnLast = 0;

    // Outputs are matched by their place in name order, so an extra one could shift the roles; the
    // count has to be exactly two.
    chain.bertOutputs = {"a", "b", "c"};
    const auto three = caught([&] { chain.speak(4); });
    EXPECT_STREQ(three.what(), "StyleTTS2 bert inference failed: expected 2 outputs, got 3");
    chain.bertOutputs = {"bert_dur", "d_en"};

    // A queued answer serves one prediction, after which the responder answers again. One NaN
    // among four logits is enough to be refused, since converting NaN to an integer frame count is
    // undefined in C++.
    chain.model("duration_predictor_fp16.mlmodelc").enqueueOutputs(
        {{"d_pred", MultiArray({1, 2, 5}, platform::ArrayDataType::float32)},
         {"logits", Arrays::makeFloat32({NAN, 1.0f, 2.0f, 3.0f}, {1, 2, 2})}});
    EXPECT_EQ(caught([&] { chain.speak(2); }).got(), "non-finite");

    // Half the expected style vector: splitting it into two parts of 128 would leave nothing for
    // the second.
    chain.model("ref_encoder_fp16.mlmodelc").enqueueOutputs({{"ref_s", MultiArray({1, 128}, platform::ArrayDataType::float32)}});
    EXPECT_STREQ(caught([&] { chain.speak(2); }).what(),
                 "StyleTTS2 ref_encoder tensor shape mismatch: expected 256 values, got 128 values");

    // An exception from inside a model is wrapped with the name of its stage and keeps its own
    // text.
    chain.model("decoder_pre_fp16.mlmodelc").enqueueError(std::make_exception_ptr(std::runtime_error("device lost")));
    EXPECT_STREQ(caught([&] { chain.speak(2); }).what(), "StyleTTS2 decoder_pre inference failed: device lost");
}

// Outputs are read by ascending name; generated names that sort out of their roles ("var_1001" before
// "var_999") are refused at load by their declared shapes, naming the stage and the outputs.
TEST(StyleTTS2Synthesizer, OutputsWhoseNamesSortOutOfTheirRolesAreRefused) {
    using Outputs = std::vector<std::pair<std::string, std::vector<std::int64_t>>>;
    // Builds a model from declared names and shapes alone, as the check reads the description and
    // runs no prediction. A size of -1 means it is known only at run time.
    const auto model = [](const Outputs& outputs, std::vector<platform::TensorDescription> inputs = {}) {
        platform::ModelDescription description;
        description.inputs = std::move(inputs);
        for (const auto& [name, shape] : outputs) description.outputs.push_back({name, platform::ArrayDataType::float32, shape});
        return std::make_shared<ScriptedModel>("scripted", description);
    };
    const auto bert = model({{"bert_dur", {1, 57, 768}}, {"d_en", {1, 512, 57}}});
    // The 640 of d_pred equals the channel count that the sources declare for "en", while the 50
    // of logits does not, so a swap of the two shows in the declared shapes.
    const auto durations = model({{"d_pred", {1, -1, 640}}, {"logits", {1, -1, 50}}});
    const auto sources = model({{"out_1_f0", {1, -1}}, {"out_2_n", {1, -1}}, {"out_3_har", {1, 1, -1}}},
                               {{"en", platform::ArrayDataType::float32, {1, 640, -1}}});
    EXPECT_NO_THROW(checkOutputRoles(*bert, 57, *durations, *sources));
    // Sizes chosen at run time and models that declare nothing fit any role.
    EXPECT_NO_THROW(checkOutputRoles(*model({{"a", {1, -1, -1}}, {"b", {1, -1, -1}}}), 57, *model({}), *model({})));

    struct Row {
        std::shared_ptr<ScriptedModel> bert, durations, sources;
        std::string stage, got;
    };
    // Each row puts one model's outputs out of order and keeps the other two correct, so the stage
    // named in the error can come only from that model.
    const std::vector<Row> rows{
        {model({{"var_1001", {1, 512, 57}}, {"var_999", {1, 57, 768}}}), durations, sources, "bert",
         "var_1001 [1, 512, 57], var_999 [1, 57, 768]"},
        {bert, model({{"var_1001", {1, -1, 50}}, {"var_999", {1, -1, 640}}}), sources, "duration_predictor",
         "var_1001 [1, -1, 50], var_999 [1, -1, 640]"},
        {bert, durations,
         model({{"var_1001", {1, 1, -1}}, {"var_1002", {1, -1}}, {"var_999", {1, -1}}},
               {{"en", platform::ArrayDataType::float32, {1, 640, -1}}}),
         "fused_f0n_har_source", "var_1001 [1, 1, -1], var_1002 [1, -1], var_999 [1, -1]"},
    };
    for (const auto& row : rows) {
        const auto error = caught([&] { checkOutputRoles(*row.bert, 57, *row.durations, *row.sources); });
        EXPECT_EQ(error.text(), row.stage);
        EXPECT_EQ(error.got(), row.got);
    }
    // A bucket's BERT is checked for its own length.
    EXPECT_EQ(caught([&] { checkBertOutputRoles(*bert, 64); }).expected(), "durations [1, 64, C] then d_en [1, C, 64]");
}

TEST(StyleTTS2ModelStore, UnitsBucketsAndUnloading) {
    {
        // The inner scope ends this chain before the next is built; its destructor would otherwise
        // switch offline mode off under the second one.
        ScriptedChain cpu(platform::ComputeUnits::cpuOnly);
        // 100 tokens also load the 128 bucket, so the check covers bucket models and not just the
        // eight defaults.
        cpu.speak(100);
        for (const auto& [file, units] : cpu.loads) EXPECT_EQ(units, platform::ComputeUnits::cpuOnly) << file;
    }
    ScriptedChain chain(platform::ComputeUnits::cpuAndGPU);
    // When more than the CPU is allowed, most stages keep units of their own; the reference
    // encoder is the one entry equal to what was requested.
    const std::map<std::string, platform::ComputeUnits> expected{
        {"text_encoder_fp16.mlmodelc", platform::ComputeUnits::cpuOnly},
        {"bert_fp16.mlmodelc", platform::ComputeUnits::all},
        {"ref_encoder_fp16.mlmodelc", platform::ComputeUnits::cpuAndGPU},
        {"fused_diffusion_sampler_fp16.mlmodelc", platform::ComputeUnits::all},
        {"duration_predictor_fp16.mlmodelc", platform::ComputeUnits::cpuOnly},
        {"fused_f0n_har_source.mlmodelc", platform::ComputeUnits::cpuOnly},
        {"decoder_pre_fp16.mlmodelc", platform::ComputeUnits::cpuAndNeuralEngine},
        {"decoder_upsample_fp16.mlmodelc", platform::ComputeUnits::cpuOnly}};
    ASSERT_EQ(chain.loads.size(), 8u);
    for (const auto& [file, units] : chain.loads) EXPECT_EQ(units, expected.at(file)) << file;

    // A second load asks for nothing; 57 tokens keep the default model, 58 load the 64 bucket once.
    chain.store->loadIfNeeded();
    EXPECT_EQ(chain.loads.size(), 8u);
    EXPECT_EQ(chain.store->bertModel(57), chain.store->bert());
    const auto bucket = chain.store->bertModel(58);
    EXPECT_EQ(chain.store->bertModel(64), bucket);
    // Asking for BERT adds one load, not two: the sampler of the same bucket is loaded only when
    // it is asked for.
    EXPECT_EQ(chain.loads.size(), 9u);
    EXPECT_EQ(chain.loads.back(), (std::pair<std::string, platform::ComputeUnits>{"bert_fp16_t64.mlmodelc",
                                                                                  platform::ComputeUnits::all}));
    EXPECT_EQ(caught([&] { chain.store->samplerModel(257); }).count(), 257);
    // The smallest bucket that holds the count is chosen, and the default model is not considered:
    // 10 gives 64 although bertModel(10) would stay with the default. In the same way 129 passes
    // over 128 and gives 256.
    EXPECT_EQ(StyleTTS2ModelStore::resolveBucket(10), 64);
    EXPECT_EQ(StyleTTS2ModelStore::resolveBucket(129), 256);
    EXPECT_EQ(caught([] { StyleTTS2ModelStore::resolveBucket(300); }).count(), 300);

    const auto folder = chain.store->repoDir();
    chain.store->unload();
    EXPECT_EQ(caught([&] { chain.store->textEncoder(); }).kind(), StyleTTS2Error::Kind::notInitialized);
    // Unloading drops the models but not the folder, so the path remains readable.
    EXPECT_EQ(chain.store->repoDir(), folder);

    StyleTTS2ModelStore never(chain.scratch.path(), platform::ComputeUnits::all);
    // Asking for a model does not load the store by itself, whether the count fits the default or
    // needs a bucket.
    for (int count : {1, 57, 58, 256}) {
        EXPECT_EQ(caught([&] { never.bertModel(count); }).kind(), StyleTTS2Error::Kind::notInitialized) << count;
    }
    // A count too large for every bucket is reported as such even before loading, so the size is
    // checked ahead of the loaded state.
    EXPECT_EQ(caught([&] { never.bertModel(257); }).kind(), StyleTTS2Error::Kind::noBucketAvailable);
}
