// The seven-stage chain on scripted stages that check names, element types and shapes as the runtime does.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "DuzudAdeve/TTS/Kokoro/KokoroAneManager.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneManagerInternals.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneModelStore.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Kokoro/KokoroTestSupport.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneSynthesizer.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/neural/NeuralError.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using DuzudAdeve::kokoro_testing::caught;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
using platform::TensorDescription;

namespace {

// Drives the synthesizer, and the manager above it, with in-memory stages in place of compiled
// models. ScriptedChain keeps a scripted model per stage, hands them out through source(), and
// run() sends ids and two constant style vectors through the synthesizer. The responders take
// their output shapes from their inputs, so the durations set the frame count and the frame count
// sets the number of samples. A test bends one thing before running, such as a missing stage, a
// queued error or a stop, then checks the result or error together with `ran`, the record of
// responders entered.
constexpr auto f16 = ArrayDataType::float16;
constexpr auto f32 = ArrayDataType::float32;
constexpr auto i32 = ArrayDataType::int32;

// Fills in the inputs alone; the rest of the description keeps its defaults.
platform::ModelDescription declared(std::vector<TensorDescription> inputs) {
    platform::ModelDescription description;
    description.inputs = std::move(inputs);
    return description;
}

// Seven scripted stages. postAlbert answers `durations` (one value per id when empty); the vocoder and
// tail pass frames through so the audio has 600 samples per frame.
struct ScriptedChain {
    // Read when postAlbert predicts, not at construction, so a test may set it afterwards. Its
    // length need not match the ids: three values against the four default ids give a "pred_dur"
    // of three.
    std::vector<float> durations;
    // Shared pointers, so a test can queue outputs or errors and read the recorded inputs of the
    // same model the synthesizer uses.
    std::map<KokoroAneStage, std::shared_ptr<ScriptedModel>> stages;
    // Appended to before a responder builds its outputs, so a stage during which a stop is
    // requested still counts as run.
    std::vector<KokoroAneStage> ran;
    // Called from inside the prediction, which lets a test act while a given stage is running.
    // Left empty, it is skipped.
    std::function<void(KokoroAneStage)> onStage;
    // The initializer list must set this before the constructor body, because add() reads the
    // member.
    bool declare = true;

    // Without `declare`, the stages take any shape (an empty one too, which a declared dimension refuses).
    explicit ScriptedChain(bool declare = true) : declare(declare) {
        // "bert_dur" leaves here as float32 while postAlbert declares float16, so the chain gets
        // further only if the synthesizer converts between the two stages.
        add(KokoroAneStage::albert, {{"input_ids", i32, {1, -1}}, {"attention_mask", i32, {1, -1}}},
            [](const FeatureMap& in) {
                const auto T = in.at("input_ids").shape()[1];
                return FeatureMap{{"bert_dur", MultiArray({1, T, 4}, f32)}};
            });
        // "d" goes out as float32 and "t_en" as float16, though alignment declares float16 for
        // both, so one tensor needs converting and the other already fits.
        add(KokoroAneStage::postAlbert,
            {{"bert_dur", f16, {1, -1, 4}}, {"input_ids", i32, {1, -1}}, {"style_s", f16, {1, 128}},
             {"speed", f16, {1}}, {"attention_mask", i32, {1, -1}}},
            [this](const FeatureMap& in) {
                const auto T = in.at("input_ids").shape()[1];
                // With four ids and no set durations this is {2, 2, 2, 2}, which makes 8 frames.
                // "d" and "t_en" keep the token length T even when the durations have another
                // length.
                auto values = durations.empty() ? std::vector<float>(static_cast<std::size_t>(T), 2.f) : durations;
                const auto N = static_cast<std::int64_t>(values.size());
                return FeatureMap{{"duration", MultiArray::of<float>({1, N}, values)},
                                  {"d", MultiArray({1, T, 8}, f32)},
                                  {"t_en", MultiArray({1, 8, T}, f16)}};
            });
        // "pred_dur" is int32, so the raw float "duration" would be refused here; the synthesizer
        // has to pass its rounded values.
        add(KokoroAneStage::alignment,
            {{"pred_dur", i32, {1, -1}}, {"d", f16, {1, -1, 8}}, {"t_en", f16, {1, 8, -1}}},
            [](const FeatureMap& in) {
                std::int64_t frames = 0;
                // The frame count is the sum of the durations: 2 + 2 + 2 + 2 gives 8, and both
                // outputs take the shape {1, 8, 8}.
                for (std::int64_t i = 0; i < in.at("pred_dur").count(); ++i) frames += (std::int64_t)in.at("pred_dur").value(i);
                return FeatureMap{{"en", MultiArray({1, 8, frames}, f32)}, {"asr", MultiArray({1, 8, frames}, f32)}};
            });
        // Both curves hold two values per frame, so 8 frames give a length of 16.
        add(KokoroAneStage::prosody, {{"en", f16, {1, 8, -1}}, {"style_s", f16, {1, 128}}}, [](const FeatureMap& in) {
            const auto F = in.at("en").shape()[2];
            return FeatureMap{{"F0", MultiArray({1, 2 * F}, f32)}, {"N", MultiArray({1, 2 * F}, f16)}};
        });
        // Takes prosody's "F0" under the name "F0_curve" and in float32, whereas the vocoder
        // declares the same curve, and the same timbre vector, in float16. One tensor therefore
        // has to be supplied in two element types.
        add(KokoroAneStage::noise, {{"F0_curve", f32, {1, -1}}, {"style_timbre", f32, {1, 128}}},
            [](const FeatureMap& in) {
                const auto L = in.at("F0_curve").shape()[1];
                return FeatureMap{{"x_source_0", MultiArray({1, 2, L}, f32)}, {"x_source_1", MultiArray({1, 2, L}, f16)}};
            });
        // Gathers outputs of three earlier stages: "asr" from alignment, the two curves from
        // prosody and the two sources from noise. They have to be kept until this point.
        add(KokoroAneStage::vocoder,
            {{"asr", f16, {1, 8, -1}}, {"F0_curve", f16, {1, -1}}, {"N_pred", f16, {1, -1}},
             {"x_source_0", f16, {1, 2, -1}}, {"x_source_1", f16, {1, 2, -1}}, {"style_timbre", f16, {1, 128}}},
            [](const FeatureMap& in) {
                const auto F = in.at("asr").shape()[2];
                return FeatureMap{{"x_pre", MultiArray({1, F, 600}, f16)}};
            });
        // Declared float32 although the vocoder answers float16, so the last hand-over needs a
        // conversion too.
        add(KokoroAneStage::tail, {{"x_pre", f32, {1, -1, 600}}}, [](const FeatureMap& in) {
            const auto n = in.at("x_pre").count();
            std::vector<float> audio(static_cast<std::size_t>(n));
            // A ramp from 0 to 0.6 that repeats every 7 samples; since 600 is not a multiple of 7,
            // frames do not all start on the same value.
            for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(i % 7) / 10.f;
            return FeatureMap{{"audio", MultiArray::of<float>({1, n}, audio)}};
        });
    }

    // Replaces any model already held for the stage, which is how tests swap in a different
    // declaration or responder.
    void add(KokoroAneStage stage, std::vector<TensorDescription> inputs, ScriptedModel::Responder responder) {
        auto model = std::make_shared<ScriptedModel>(std::string(KokoroAneStages::bundleName(stage)),
                                                     declare ? declared(std::move(inputs)) : platform::ModelDescription{});
        // The responder keeps a pointer to this chain, so the chain must stay alive and in place
        // while its models are used; a copy's models would still write to the first chain's `ran`.
        model->setResponder([this, stage, responder](const FeatureMap& in) {
            ran.push_back(stage);
            if (onStage) onStage(stage);
            return responder(in);
        });
        stages[stage] = model;
    }

    // Looks the stage up at each request, so erasing or replacing an entry before the run takes
    // effect. An absent or null entry throws the not-loaded error with the bundle name.
    KokoroAneSynthesizer::ModelSource source() {
        return [this](KokoroAneStage stage) -> std::shared_ptr<const platform::NeuralModel> {
            auto found = stages.find(stage);
            if (found == stages.end() || !found->second)
                throw KokoroAneError::modelNotLoaded(std::string(KokoroAneStages::bundleName(stage)));
            return found->second;
        };
    }

    // The two halves get different constants, 0.25 and 0.5, so a recorded input shows which half
    // reached it. Their lengths can be varied to reach the length checks.
    KokoroAneSynthesisResult run(std::vector<std::int32_t> ids = {0, 5, 6, 0}, std::size_t style = 128,
                                 std::size_t timbre = 128, std::stop_token stop = {}) {
        const std::vector<float> s(style, 0.25f);
        const std::vector<float> t(timbre, 0.5f);
        return KokoroAneSynthesizer::synthesize(ids, s, t, 1.0f, source(), stop);
    }
};

// A vector copy of the stage list, so it compares directly with `ran`; its order is taken as the
// expected running order.
const std::vector<KokoroAneStage> allStages(KokoroAneStages::allCases.begin(), KokoroAneStages::allCases.end());

}  // namespace

TEST(KokoroAneSynthesizer, ResultAndTensorsHandedOn) {
    ScriptedChain chain;
    const auto result = chain.run({0, 5, 6, 0});
    EXPECT_EQ(chain.ran, allStages);
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.encoderTokens, 4);
    EXPECT_EQ(result.predictedDurations, (std::vector<std::int32_t>{2, 2, 2, 2}));
    EXPECT_EQ(result.acousticFrames, 8);
    EXPECT_EQ(result.inputIds, (std::vector<std::int32_t>{0, 5, 6, 0}));
    ASSERT_EQ(result.samples.size(), 8u * 600);
    // 13 % 7 is 6, so the sample is 0.6, computed by the same float division as in the tail
    // responder and therefore exactly equal.
    EXPECT_EQ(result.samples[13], 13 % 7 / 10.f);
    EXPECT_FALSE(result.normalizedText);
    EXPECT_EQ(result.phonemes, "");
    for (auto stage : KokoroAneStages::allCases) EXPECT_GE(KokoroAneStageTimings(result.timings)[stage], 0.0);
    // Compared with a tolerance for rounding, since the total may be added up in another order.
    EXPECT_DOUBLE_EQ(result.timings.totalMs(), result.timings.albert + result.timings.postAlbert +
                                                   result.timings.alignment + result.timings.prosody +
                                                   result.timings.noise + result.timings.vocoder + result.timings.tail);
    // Index 0 is the stage's first prediction, so these checks look at what the synthesizer really
    // passed on.
    const auto post = chain.stages[KokoroAneStage::postAlbert]->recordedInputs().at(0);
    EXPECT_EQ(post.at("speed").value(0), 1.0);
    // 0.25 is exact in half precision, so equality holds after the conversion to float16.
    EXPECT_EQ(post.at("style_s").value(5), 0.25);
    const auto align = chain.stages[KokoroAneStage::alignment]->recordedInputs().at(0);
    EXPECT_EQ(align.at("pred_dur").value(3), 2.0);
    // The noise stage must get the timbre half, 0.5, and not the style half, 0.25.
    EXPECT_EQ(chain.stages[KokoroAneStage::noise]->recordedInputs().at(0).at("style_timbre").value(0), 0.5);
}

TEST(KokoroAneSynthesizer, VoiceHalvesAreCheckedBeforeAnyModel) {
    struct Row {
        std::size_t style, timbre;
        const char* text;
    };
    // The middle row has both lengths wrong, 129 and 127, and expects the text for style_s, which
    // pins that half as the first one checked.
    for (const auto& row : {Row{127, 128, "KokoroAne voice pack is invalid: style_s must be length 128, got 127"},
                            Row{129, 127, "KokoroAne voice pack is invalid: style_s must be length 128, got 129"},
                            Row{128, 129, "KokoroAne voice pack is invalid: style_timbre must be length 128, got 129"}}) {
        ScriptedChain chain;
        EXPECT_STREQ(caught([&] { chain.run({0, 1, 0}, row.style, row.timbre); }).what(), row.text);
        EXPECT_TRUE(chain.ran.empty());
    }
}

TEST(KokoroAneSynthesizer, DurationsRoundHoldAndCap) {
    // 0.4 rounds to 0 and is raised to 1; 2.5 becomes 3, so halves round away from zero and not to
    // even; 3000 is held at 2000, and -7 is raised to 1.
    EXPECT_EQ(KokoroAneSynthesizer::predictedDurations(std::vector<float>{0.4f, 1.5f, 2.5f, 3000.f, -7.f}),
              (std::vector<std::int32_t>{1, 2, 3, 2000, 1}));
    EXPECT_TRUE(KokoroAneSynthesizer::predictedDurations({}).empty());

    ScriptedChain exact;
    // 1000 + 999 + 1 is exactly 2000, and the cap lets that through.
    exact.durations = {1000.f, 999.f, 1.f};
    EXPECT_EQ(exact.run().acousticFrames, 2000);
    ScriptedChain over;
    // One frame more, 2001, is refused. No single value here exceeds the limit, so it is the sum
    // that fails.
    over.durations = {1000.f, 1000.f, 1.f};
    const auto error = caught([&] { over.run(); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::acousticFramesExceedCap);
    EXPECT_STREQ(error.what(), "KokoroAne PostAlbert produced T_a=2001 frames > MAX_FRAMES=2000. Chunk the input.");
    // Just albert and postAlbert ran: the cap is enforced before alignment sees the durations.
    EXPECT_EQ(over.ran.size(), 2u);

    // Infinity is reported as an error and not held at 2000 as the finite 3000 is, so the
    // finiteness check has to come before the clamping.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        ScriptedChain chain;
        chain.durations = {2.f, bad, 3.f};
        const auto nonFinite = caught([&] { chain.run(); });
        EXPECT_EQ(nonFinite.kind(), KokoroAneError::Kind::nonFiniteModelOutput);
        EXPECT_EQ(nonFinite.stage(), "postAlbert");
        EXPECT_EQ(nonFinite.output(), "duration");
    }

    // An empty "duration" gives no frames and passes the cap.
    ScriptedChain empty(false);
    // Queued outputs are needed because an empty `durations` field means two frames per id, not an
    // empty tensor.
    empty.stages[KokoroAneStage::postAlbert]->enqueueOutputs(
        {{"duration", MultiArray({1, 0}, f32)}, {"d", MultiArray({1, 4, 8}, f32)}, {"t_en", MultiArray({1, 8, 4}, f16)}});
    // Replaced so that the zero-length "pred_dur" can be checked on arrival; the input list may be
    // empty because this chain declares nothing.
    empty.add(KokoroAneStage::alignment, {}, [](const FeatureMap& in) {
        EXPECT_EQ(in.at("pred_dur").shape(), (MultiArray::Shape{1, 0}));
        return FeatureMap{{"en", MultiArray({1, 8, 0}, f32)}, {"asr", MultiArray({1, 8, 0}, f32)}};
    });
    // Zero frames still pass through the remaining stages: the curves have length 0, the tail
    // counts 0 values and the audio comes back empty.
    const auto silent = empty.run();
    EXPECT_EQ(silent.acousticFrames, 0);
    EXPECT_TRUE(silent.predictedDurations.empty());
    EXPECT_TRUE(silent.samples.empty());
}

TEST(KokoroAneSynthesizer, FailuresNameTheirStage) {
    // A stage missing from the store fails when it is reached, after the earlier ones ran.
    ScriptedChain missing;
    missing.stages.erase(KokoroAneStage::prosody);
    const auto notLoaded = caught([&] { missing.run(); });
    EXPECT_STREQ(notLoaded.what(), "KokoroAne model 'KokoroProsody.mlmodelc' not loaded. Call initialize() first.");
    EXPECT_EQ(missing.ran, (std::vector<KokoroAneStage>{KokoroAneStage::albert, KokoroAneStage::postAlbert,
                                                        KokoroAneStage::alignment}));

    ScriptedChain failing;
    // A foreign exception from a prediction is wrapped with the stage name, and its own text is
    // kept at the end of the message.
    failing.stages[KokoroAneStage::noise]->enqueueError(
        std::make_exception_ptr(std::runtime_error("the runtime said no")));
    const auto wrapped = caught([&] { failing.run(); });
    EXPECT_EQ(wrapped.kind(), KokoroAneError::Kind::predictionFailed);
    EXPECT_STREQ(wrapped.what(), "KokoroAne stage 'noise' failed: the runtime said no");

    ScriptedChain wrongType;  // the runtime's own check of a declared input, wrapped with the stage
    wrongType.add(KokoroAneStage::tail, {{"x_pre", f16, {1, -1, 600}}}, [](const FeatureMap&) { return FeatureMap{}; });
    EXPECT_EQ(caught([&] { wrongType.run(); }).stage(), "tail");

    ScriptedChain cancelled;
    // Cancellation leaves the chain as its own type, not wrapped as a failed prediction, so a
    // caller can tell a stop from a fault.
    cancelled.stages[KokoroAneStage::alignment]->enqueueError(std::make_exception_ptr(platform::CancellationError()));
    EXPECT_THROW(cancelled.run(), platform::CancellationError);

    ScriptedChain noOutput;
    // The prediction itself succeeds but lacks "bert_dur", so the error must name the expected
    // output.
    noOutput.stages[KokoroAneStage::albert]->enqueueOutputs({{"other", MultiArray({1}, f32)}});
    const auto shape = caught([&] { noOutput.run(); });
    EXPECT_STREQ(shape.what(),
                 "KokoroAne stage 'albert' returned unexpected shape (expected MLMultiArray for 'bert_dur', got nil).");
}

// The seven points are one check before albert and one after each of the first six stages.
TEST(KokoroAneSynthesizer, StopIsSeenAtSevenPoints) {
    // A stop requested while stage k predicts is seen at the check after it: exactly stages 0..k ran.
    // The tail is followed by no check, so a stop during it still returns the result.
    {
        ScriptedChain chain;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_THROW(chain.run({0, 1, 0}, 128, 128, stop.get_token()), platform::CancellationError);
        EXPECT_TRUE(chain.ran.empty());
    }
    for (std::size_t k = 0; k < allStages.size(); ++k) {
        SCOPED_TRACE(KokoroAneStages::rawValue(allStages[k]));
        ScriptedChain chain;
        std::stop_source stop;
        chain.onStage = [&](KokoroAneStage stage) {
            if (stage == allStages[k]) stop.request_stop();
        };
        // For k = 2 this is albert, postAlbert and alignment: the stage that was running when the
        // stop came is included.
        const std::vector<KokoroAneStage> expected(allStages.begin(), allStages.begin() + static_cast<long>(k) + 1);
        if (allStages[k] == KokoroAneStage::tail) {
            // 3 ids at 2 frames each and 600 samples per frame give 3600 samples.
            EXPECT_EQ(chain.run({0, 1, 0}, 128, 128, stop.get_token()).samples.size(), 3u * 2 * 600);
        } else {
            EXPECT_THROW(chain.run({0, 1, 0}, 128, 128, stop.get_token()), platform::CancellationError);
        }
        EXPECT_EQ(chain.ran, expected);
    }
}

// The manager over the scripted chain: a WAV image the writer cannot make fails as a conversion
// error carrying the writer's own text, after the chain ran whole.
TEST(KokoroAneManager, WavWriterFailureBecomesAudioConversionFailed) {
    // Declared before the store and manager because the loader and the stage responders refer to
    // it, so it must outlive both.
    ScriptedChain chain;
    DuzudAdeve::testing::ScratchFolder scratch;
    const auto repo = scratch.path() / "repo";
    // Empty folders are enough, as the loader below goes by the bundle's name and reads nothing
    // from it.
    for (auto stage : KokoroAneStages::allCases) std::filesystem::create_directories(repo / KokoroAneStages::bundleName(stage));
    // With this vocabulary "ab" becomes {0, 5, 6, 0}, the four ids the size checks count on.
    DuzudAdeve::testing::writeFile(repo / "vocab.json", R"({"a": 5, "b": 6})");
    KokoroAneModelStore::Resources resources;
    resources.ensureModels = [&](KokoroAneVariant, const std::optional<std::filesystem::path>&,
                                 const DownloadProgressHandler&, std::stop_token) { return repo; };
    resources.ensureVoicePack = [](const std::string& voice, const std::filesystem::path& folder, KokoroAneVariant) {
        // Written at the full byte count, since a pack of another size is refused when loaded.
        DuzudAdeve::testing::writeFile(folder / (voice + ".bin"), std::string(KokoroAneVoicePack::byteCount, '\0'));
        return folder / (voice + ".bin");
    };
    auto store = std::make_shared<KokoroAneModelStore>(
        std::nullopt, KokoroAneComputeUnits::cpuOnly(), KokoroAneVariant::english,
        [&](const std::filesystem::path& bundle, const platform::ModelConfiguration&) {
            // Matches the bundle's folder name to a stage and returns that scripted model, so the
            // manager's runs show up in `chain.ran`.
            for (auto& [stage, model] : chain.stages)
                if (KokoroAneStages::bundleName(stage) == bundle.filename().string()) return std::shared_ptr<platform::NeuralModel>(model);
            return std::shared_ptr<platform::NeuralModel>();
        },
        resources);
    KokoroAneManager manager(KokoroAneVariant::english, std::nullopt, std::nullopt, KokoroAneComputeUnits::cpuOnly(), store);
    // A 44-byte header plus 2 bytes for each of 4 * 2 * 600 = 4800 samples makes 9644 bytes.
    EXPECT_EQ(manager.synthesizeFromPhonemes("ab").size(), 44u + 2 * (4 * 2 * 600));  // the real writer: 4 ids, 2 frames each

    std::vector<std::size_t> counts;
    std::vector<double> rates;
    std::vector<bool> normalized;
    // Notes its arguments before throwing, so the test can see what the manager passed even though
    // the conversion fails.
    KokoroAneManagerInternals::setWavWriter(manager, [&](std::span<const float> samples, double rate, bool normalize)
                                                         -> std::vector<std::uint8_t> {
        counts.push_back(samples.size());
        rates.push_back(rate);
        normalized.push_back(normalize);
        throw std::runtime_error("no room for the image");
    });
    // The successful call above already recorded seven stages, which would otherwise be counted
    // again.
    chain.ran.clear();
    const auto error = caught([&] { manager.synthesizeFromPhonemes("ab"); });
    EXPECT_EQ(error.kind(), KokoroAneError::Kind::audioConversionFailed);
    EXPECT_EQ(error.text(), "no room for the image");
    EXPECT_STREQ(error.what(), "KokoroAne audio conversion failed: no room for the image");
    EXPECT_EQ(chain.ran, allStages);
    // One entry means the writer was called once, with all 4800 samples and no second try after
    // the failure.
    EXPECT_EQ(counts, std::vector<std::size_t>{4u * 2 * 600});
    EXPECT_EQ(rates, std::vector<double>{24000.0});
    EXPECT_EQ(normalized, std::vector<bool>{false});
    // The detailed result does not convert at all.
    EXPECT_EQ(manager.synthesizeFromPhonemesDetailed("ab").samples.size(), 4u * 2 * 600);
}
