// The LuxTTS pass and its store on scripted models: the checks in their order, the prompt's limit and
// level, the alignment, the noise, the buckets, the output's length, and what the store loads when.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsModelStore.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsSynthesizer.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/LuxTTS/LuxTtsTestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
using DuzudAdeve::luxtts_testing::caught;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;
namespace fs = std::filesystem;

namespace {

// A repository folder whose files exist, and models that answer like the generated ones: each token's
// embedding row holds its id, the velocity points at the text condition, and the vocoder writes each
// mel frame's mean as 512 samples.
class ScriptedLuxTts : public ::testing::Test {
protected:
    // Runs before each test, with a new scratch folder and new models. The folders stay empty: the
    // store looks for their paths, and the loader from makeStore hands out the scripted models
    // without opening anything. There is no "ane" folder here, so a test of that variant has to
    // create its own before it loads.
    void SetUp() override {
        for (const char* folder : {"gpu/TextEncoder.mlmodelc", "gpu/FmDecoder.mlmodelc", "custom/TextEncoder.mlmodelc",
                                   "custom/FmDecoder.mlmodelc", "vocoder/Vocoder282.mlmodelc",
                                   "vocoder/Vocoder555.mlmodelc"}) {
            fs::create_directories(repo() / folder);
        }
        // The pad token "_" has id 0, so the encoder's row for a pad slot is all zeros, distinct
        // from the rows of ids 1 and 2 that the tests use.
        std::ofstream(repo() / "tokens.txt") << "_\t0\na\t1\nb\t2\n";
        // Repeating the id across the 100 channels lets a test read from the text condition which
        // token a frame was aligned to.
        encoder->setResponder([](const FeatureMap& in) {
            const auto& tokens = in.at("tokens");
            MultiArray out({1, 256, 100}, ArrayDataType::float32);
            for (std::int64_t i = 0; i < 256; ++i) {
                for (std::int64_t c = 0; c < 100; ++c) {
                    out.dataPointer<float>()[i * 100 + c] = static_cast<float>(tokens.dataPointer<std::int32_t>()[i]);
                }
            }
            return FeatureMap{{"token_embeds", out}};
        });
        // With v = text - x the solver moves each value towards its text condition, so the end
        // point can be worked out by hand: 3366/11025 of the starting noise is left after four
        // steps.
        decoder->setResponder([](const FeatureMap& in) {
            const auto& text = in.at("text_condition");
            const auto& x = in.at("x");
            MultiArray v({1, 1024, 100}, ArrayDataType::float32);
            for (std::int64_t i = 0; i < 1024 * 100; ++i) {
                v.dataPointer<float>()[i] = text.dataPointer<float>()[i] - x.dataPointer<float>()[i];
            }
            return FeatureMap{{"v", v}};
        });
        for (auto* vocoder : {&vocoder282, &vocoder555}) {
            (*vocoder)->setResponder([](const FeatureMap& in) {
                // The mel input is laid out band first, [1, 100, frames], so band c of frame j is
                // at c * frames + j. The decoder's arrays are frame first, i * 100 + c.
                const auto& mel = in.at("mel");
                const auto frames = mel.shape()[2];
                MultiArray audio({1, frames * 512}, ArrayDataType::float32);
                for (std::int64_t j = 0; j < frames; ++j) {
                    double sum = 0;
                    for (std::int64_t c = 0; c < 100; ++c) sum += mel.dataPointer<float>()[c * frames + j];
                    for (std::int64_t s = 0; s < 512; ++s) {
                        // Dividing the mean by 1000 keeps the audio far inside -1 to 1: a mel mean
                        // near 13.9 becomes about 0.014, so clipping cannot hide a difference in
                        // level.
                        audio.dataPointer<float>()[j * 512 + s] = static_cast<float>(sum / 100 / 1000);
                    }
                }
                return FeatureMap{{"audio", audio}};
            });
        }
    }

    fs::path repo() const { return scratch.path() / "luxtts"; }

    std::shared_ptr<LuxTtsModelStore> makeStore(std::string variant = "gpu",
                                                std::optional<platform::ComputeUnits> override = std::nullopt) {
        return std::make_shared<LuxTtsModelStore>(
            scratch.path(), std::move(variant), override,
            [this](const fs::path& bundle, const platform::ModelConfiguration& configuration) {
                // A repeated load returns the same scripted model, so this record is what shows
                // that a load took place. The vector has no lock: it counts on the store letting
                // one thread load at a time.
                loads.emplace_back(fs::relative(bundle, repo()).string(), configuration.computeUnits);
                const auto name = bundle.filename().string();
                if (name == "TextEncoder.mlmodelc") return std::shared_ptr<platform::NeuralModel>(encoder);
                if (name == "FmDecoder.mlmodelc") return std::shared_ptr<platform::NeuralModel>(decoder);
                if (name == "Vocoder282.mlmodelc") return std::shared_ptr<platform::NeuralModel>(vocoder282);
                return std::shared_ptr<platform::NeuralModel>(vocoder555);
            },
            [this](const std::optional<fs::path>&, const std::string&, const DownloadProgressHandler&,
                   std::stop_token) { return repo(); });
    }

    // The store has to be loaded first, since its encoder accessor throws notInitialized
    // otherwise. The vocoder is not loaded here but at the first pass that needs one.
    LuxTtsSynthesizer synthesizer() {
        auto store = makeStore();
        store->loadIfNeeded();
        return LuxTtsSynthesizer(AppLogger("LuxTtsSynthesizer"), store);
    }

    // A prompt of t mel frames (256 t samples): noise, energy in every band, of about the given RMS.
    static std::vector<float> prompt(std::size_t frames, float level = 0.3f) {
        std::vector<float> samples(frames * 256);
        std::uint32_t state = 12345;
        for (auto& sample : samples) {
            // The 32-bit product wraps, which makes the sequence the same on each run.
            state = state * 1664525u + 1013904223u;
            // The top 24 bits fit a float exactly and map to -1 up to just below 1. Uniform noise
            // there has an RMS of 1/sqrt(3), so the factor 1.7320508 brings it to the level asked
            // for. At 0.3 the peak is about 0.52.
            sample = level * 1.7320508f * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        return samples;
    }
    static std::vector<std::int64_t> ids(std::size_t count, std::int64_t id = 1) {
        return std::vector<std::int64_t>(count, id);
    }

    DuzudAdeve::testing::ScratchFolder scratch{"luxtts-scripted"};
    std::shared_ptr<ScriptedModel> encoder = std::make_shared<ScriptedModel>("TextEncoder");
    std::shared_ptr<ScriptedModel> decoder = std::make_shared<ScriptedModel>("FmDecoder");
    std::shared_ptr<ScriptedModel> vocoder282 = std::make_shared<ScriptedModel>("Vocoder282");
    std::shared_ptr<ScriptedModel> vocoder555 = std::make_shared<ScriptedModel>("Vocoder555");
    // Bundle path relative to repo() and compute units, in the order of loading. Tests clear it
    // between stores so that its indexes start again at 0.
    std::vector<std::pair<std::string, platform::ComputeUnits>> loads;
};

}  // namespace

TEST_F(ScriptedLuxTts, LuxTtsSynthesizerChecksItsInputsInOrder) {
    const auto pass = synthesizer();
    struct Case {
        std::size_t promptTokens, textTokens, samples;
        float speed;
        LuxTtsError::Kind kind;
        std::string text;
    };
    // NaN compares false with everything, so it is refused only by a check that demands speed > 0.
    // A check that rejects speed <= 0 would let it through.
    const float nan = std::nanf("");
    // Early rows break several rules at once, and the message shows which check comes first.
    // Frames are (samples + 128) / 256, so 5 * 256 samples give 5 frames. With 204 text tokens to
    // 1 prompt token that makes 1020 generated frames, 1025 in total: past the vocoder's 555 as
    // well, yet the total is reported. 4 frames times 139 tokens make 556, one over the largest
    // bucket, while the total of 560 still fits.
    const Case cases[] = {
        {0, 0, 0, 0, LuxTtsError::Kind::tokenizerFailed, "prompt produced no tokens"},
        {1, 0, 0, 0, LuxTtsError::Kind::tokenizerFailed, "text produced no tokens"},
        {1, 1, 0, 0, LuxTtsError::Kind::invalidPromptAudio, "no samples"},
        {1, 1, 256, 0, LuxTtsError::Kind::invalidPromptAudio, "speed must be > 0 (got 0.0)"},
        {1, 1, 256, nan, LuxTtsError::Kind::invalidPromptAudio, "speed must be > 0 (got nan)"},
        {1, 1, 127, 1, LuxTtsError::Kind::invalidPromptAudio, "prompt too short for one mel frame"},
        {1, 255, 256, 1, LuxTtsError::Kind::inputTooLong, "prompt + text tokens 256 + pad slot > 256"},
        {1, 204, 5 * 256, 1, LuxTtsError::Kind::inputTooLong,
         "features length 1025 > 1024 frames (shorter text or shorter prompt required)"},
        {2, 1, 256, 1, LuxTtsError::Kind::tokenizerFailed, "estimated only 1 generated frames \u2014 text too short"},
        {1, 139, 4 * 256, 1, LuxTtsError::Kind::inputTooLong,
         "generated frames 556 exceed the largest vocoder bucket (555)"},
        // Too slow to count: the duration leaves the 64-bit range.
        {1, 1, 256, 1e-30f, LuxTtsError::Kind::inputTooLong,
         "generated frames 9.999999968289232e+29 exceed the largest vocoder bucket (555)"},
    };
    for (const auto& c : cases) {
        // A constant 0.2 is not silent, so these rows cannot stop at the silence check.
        std::vector<float> samples(c.samples, 0.2f);
        const auto error =
            caught([&] { pass.synthesize(ids(c.promptTokens), ids(c.textTokens), samples, c.speed, 1); });
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_EQ(error.text(), c.text);
    }
    // One frame and one token on each side would also give a single generated frame, which is
    // refused as too short. The silence message shows that the level is checked before the
    // duration.
    const auto silent = caught([&] { pass.synthesize(ids(1), ids(1), std::vector<float>(256, 0.0f), 1, 1); });
    EXPECT_EQ(silent.text(), "prompt audio is silent");
    // 1 << 40 does not fit the 32-bit ids the encoder takes. It has to be refused, since narrowing
    // it would yield 0, the pad id.
    const auto outOfRange = caught([&] { pass.synthesize(ids(1), {1, 1LL << 40}, prompt(2), 1, 1); });
    EXPECT_EQ(outOfRange.text(), "token id 1099511627776 out of range");
    EXPECT_EQ(encoder->predictionCount(), 0u);  // every check so far comes before the first model
    // The alignment's own check follows the text encoder.
    const auto degenerate = caught([&] { pass.synthesize(ids(10), ids(20), prompt(1), 1, 1); });
    // One prompt frame with 20 text to 10 prompt tokens gives 2 generated frames, enough to pass
    // the too-short check. The 3 frames in total cannot cover 30 tokens.
    EXPECT_EQ(degenerate.kind(), LuxTtsError::Kind::degenerateDuration);
    EXPECT_EQ(degenerate.text(), "3 < 30");
}

TEST_F(ScriptedLuxTts, LuxTtsSynthesizerFollowsTheWorkedExample) {
    const auto pass = synthesizer();
    // A 3 s prompt: 281 frames; 40 prompt and 30 text tokens.
    std::vector<std::int64_t> promptIds(40, 1), textIds(30, 2);
    const auto result = pass.synthesize(promptIds, textIds, prompt(281), 1.0f, 7);
    EXPECT_EQ(result.promptFrames, 281);
    // ceil(281 * 30 / 40) = ceil(210.75) = 211, which fits the 282 bucket.
    EXPECT_EQ(result.generatedFrames, 211);
    EXPECT_EQ(result.featuresLength, 492);
    EXPECT_EQ(result.vocoderBucket, 282);
    EXPECT_EQ(result.sampleRate, 48000);
    // The output is one frame of 512 samples shorter than the generated frames: (211 - 1) * 512 =
    // 107520 of the 282 * 512 samples that the vocoder writes.
    EXPECT_EQ(result.samples.size(), 210u * 512);
    EXPECT_EQ(decoder->predictionCount(), 4u);
    EXPECT_EQ(vocoder282->predictionCount(), 1u);
    EXPECT_EQ(vocoder555->predictionCount(), 0u);

    const auto encoded = encoder->recordedInputs().at(0);
    // Prompt ids come first, at 0 to 39, then the text ids at 40 to 69. The rest is pad. In both
    // padding masks 0 marks a used slot and 1 a padded one.
    EXPECT_EQ(encoded.at("tokens").dataPointer<std::int32_t>()[39], 1);
    EXPECT_EQ(encoded.at("tokens").dataPointer<std::int32_t>()[40], 2);
    EXPECT_EQ(encoded.at("tokens").dataPointer<std::int32_t>()[70], 0);
    EXPECT_EQ(encoded.at("padding_mask").dataPointer<float>()[69], 0.0f);
    EXPECT_EQ(encoded.at("padding_mask").dataPointer<float>()[70], 1.0f);
    const auto steps = decoder->recordedInputs();
    // The decoder sees the time at which each step starts. The closing time 1 is only a
    // destination and is never passed to it.
    const float times[] = {0.0f, 1.0f / 7, 1.0f / 3, 0.6f};
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(steps[static_cast<std::size_t>(k)].at("t").dataPointer<float>()[0], times[k]);
    const auto& first = steps[0];
    EXPECT_EQ(first.at("guidance_scale").dataPointer<float>()[0], 3.0f);
    EXPECT_EQ(first.at("padding_mask").dataPointer<float>()[491], 0.0f);
    EXPECT_EQ(first.at("padding_mask").dataPointer<float>()[492], 1.0f);
    // Seven frames a token (prompt ids 1, text ids 2), the last two on the pad slot's row (id 0).
    const auto* text = first.at("text_condition").dataPointer<float>();
    // At seven frames a token, frame 279 falls to token 39, the last of the prompt, and frame 280
    // to token 40, the first of the text.
    EXPECT_EQ(text[279 * 100], 1.0f);
    EXPECT_EQ(text[280 * 100], 2.0f);
    EXPECT_EQ(text[489 * 100 + 99], 2.0f);
    EXPECT_EQ(text[490 * 100], 0.0f);
    EXPECT_EQ(text[492 * 100], 0.0f);
    // The speech condition holds the prompt's frames 0 to 280. From 281 on it stays zero, because
    // those frames are to be generated.
    EXPECT_EQ(first.at("speech_condition").dataPointer<float>()[281 * 100], 0.0f);
    // The noise covers the prompt's frames as well as the generated ones, up to frame 491, and
    // stops where the padding starts.
    EXPECT_NE(first.at("x").dataPointer<float>()[491 * 100 + 99], 0.0f);
    EXPECT_EQ(first.at("x").dataPointer<float>()[492 * 100], 0.0f);
    // The vocoder hears the generated frames (three tenths of the noise left on the embedding), then silence.
    const auto mel = vocoder282->recordedInputs().at(0).at("mel");
    // The solver leaves 2 * 7659/11025 of the embedding plus 3366/11025 of the noise, and the mel
    // is ten times that: about 13.9. The tolerance of 12.4 allows for a starting noise value of up
    // to about 4.
    EXPECT_NEAR(mel.dataPointer<float>()[0 * 282 + 0], 10 * 2 * 7659.0 / 11025, 10 * 4 * 0.31);
    // Frame 211 is the first unused one. It holds the log-mel floor, since a zero in the log
    // domain would be sound and not silence.
    EXPECT_FLOAT_EQ(mel.dataPointer<float>()[50 * 282 + 211], -16.118095f);

    // Half as slow: ceil(105.375) frames.
    EXPECT_EQ(pass.synthesize(promptIds, textIds, prompt(281), 2.0f, 7).generatedFrames, 106);
}

TEST_F(ScriptedLuxTts, LuxTtsSynthesizerBucketsLimitsLevelsAndSeeds) {
    const auto pass = synthesizer();
    struct Bucket {
        std::size_t frames, promptTokens, textTokens;
        int generated, bucket;
    };
    // Each row sits on an edge. 2 * 141 = 282 just fits the small bucket, and ceil(4 * 212 / 3) =
    // 283 just misses it. ceil(469 * 13 / 11) = 555 fills the large one, with 469 + 555 = 1024
    // frames in total. 2 is the fewest generated frames shown to pass, and 255 tokens plus the pad
    // slot fill the encoder's 256.
    for (const auto& b : {Bucket{2, 1, 141, 282, 282}, Bucket{4, 3, 212, 283, 555}, Bucket{469, 11, 13, 555, 555},
                          Bucket{1, 1, 2, 2, 282}, Bucket{2, 1, 254, 508, 555}}) {
        const auto result = pass.synthesize(ids(b.promptTokens), ids(b.textTokens), prompt(b.frames), 1, 1);
        EXPECT_EQ(result.generatedFrames, b.generated);
        EXPECT_EQ(result.vocoderBucket, b.bucket);
        EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(b.generated - 1) * 512);
    }
    // E = B: every frame its own token, none on the pad slot.
    const auto exact = pass.synthesize({1}, {2, 1, 2, 1, 2}, prompt(1), 1, 1);
    // 1 prompt frame + 5 generated frames for 1 + 5 tokens: exactly one frame a token, the least
    // that the alignment accepts.
    EXPECT_EQ(exact.featuresLength, 6);
    const auto* text = decoder->recordedInputs().back().at("text_condition").dataPointer<float>();
    // The seventh value lies past the 6 used frames and must be zero.
    const float expected[] = {1, 2, 1, 2, 1, 2, 0};
    for (int f = 0; f < 7; ++f) EXPECT_EQ(text[f * 100], expected[f]) << f;

    // 5 s at most: a 120,001st sample changes nothing.
    auto longest = prompt(469);
    // 469 * 256 = 120064, so this cuts 64 samples and appends nothing. 120000 samples still give
    // 469 frames, and with 555 generated ones the 1024 are just reached.
    longest.resize(120000, 0.3f);
    auto longer = longest;
    // At full scale the extra sample would change the prompt's measured level if it were counted,
    // and with it the whole speech condition.
    longer.push_back(1.0f);
    pass.synthesize(ids(11), ids(13), longest, 1, 1);
    // A copy of its own, so that the first pass's array does not depend on what the second one
    // does.
    const auto speechA = decoder->recordedInputs().back().at("speech_condition").clone();
    pass.synthesize(ids(11), ids(13), longer, 1, 1);
    const auto speechB = decoder->recordedInputs().back().at("speech_condition");
    EXPECT_EQ(std::memcmp(speechA.data(), speechB.data(), speechA.byteLength()), 0);

    // A quiet prompt is heard at the target level and the output given back at its own.
    auto base = prompt(4);
    double sum = 0;
    for (float sample : base) sum += static_cast<double>(sample) * sample;
    // The generator hits its level only roughly, so the measured RMS is divided out. The two
    // prompts then sit at 0.1, the target, and at 0.01.
    const auto rms = std::sqrt(sum / static_cast<double>(base.size()));
    auto atTarget = base, tenthOfIt = base;
    for (auto& sample : atTarget) sample = static_cast<float>(sample * 0.1 / rms);
    for (auto& sample : tenthOfIt) sample = static_cast<float>(sample * 0.01 / rms);
    // Both passes use seed 3. With different noise the two outputs could not be compared sample by
    // sample.
    const auto loud = pass.synthesize(ids(1), ids(3), atTarget, 1, 3);
    const auto loudSpeech = decoder->recordedInputs().back().at("speech_condition").clone();
    const auto quiet = pass.synthesize(ids(1), ids(3), tenthOfIt, 1, 3);
    const auto quietSpeech = decoder->recordedInputs().back().at("speech_condition");
    // 400 values are the 4 prompt frames of 100 bands. The tolerance takes up the rounding from
    // raising the quiet prompt by ten before the mel is computed.
    for (std::int64_t i = 0; i < 400; ++i) {
        EXPECT_NEAR(quietSpeech.dataPointer<float>()[i], loudSpeech.dataPointer<float>()[i], 1e-4) << i;
    }
    ASSERT_EQ(quiet.samples.size(), loud.samples.size());
    // 12 generated frames give 11 * 512 = 5632 samples. A stride of 97 touches each vocoder frame
    // at least five times, as the scripted audio is constant within a frame.
    for (std::size_t i = 0; i < loud.samples.size(); i += 97) EXPECT_NEAR(quiet.samples[i], loud.samples[i] * 0.1f, 1e-5);

    // Seed 0 stands for the default word: the same noise, the same speech.
    pass.synthesize(ids(1), ids(3), prompt(4), 1, 0);
    // This is x at the fourth step, which still carries the starting noise, so equal bytes here
    // also mean that the steps before ran alike.
    const auto noiseA = decoder->recordedInputs().back().at("x").clone();
    pass.synthesize(ids(1), ids(3), prompt(4), 1, 0xDEADBEEFCAFEBABEULL);
    EXPECT_EQ(std::memcmp(noiseA.data(), decoder->recordedInputs().back().at("x").data(), noiseA.byteLength()), 0);
}

TEST_F(ScriptedLuxTts, LuxTtsSynthesizerTakesShortOutputsWholeAndRefusesUnusableOnes) {
    const auto pass = synthesizer();
    // A queued answer replaces the responder for the next prediction. 10 prompt frames and 10 text
    // tokens to 1 give 100 generated frames, for which 99 * 512 = 50688 samples would be taken.
    // The 1000 that exist are returned whole.
    vocoder282->enqueueOutputs({{"audio", MultiArray::of<float>({1, 1000}, std::vector<float>(1000, 2.0f))}});
    const auto shortened = pass.synthesize(ids(1), ids(10), prompt(10), 1, 1);
    ASSERT_EQ(shortened.samples.size(), 1000u);
    EXPECT_EQ(shortened.samples[0], 1.0f);  // clipped

    // The shape is acceptable but the type is not: reading 32-bit integers as floats would yield
    // noise, so the layout is checked before the data is read. The text carries the type as its
    // raw number.
    vocoder282->enqueueOutputs({{"audio", MultiArray::of<std::int32_t>({1, 5000}, std::vector<std::int32_t>(5000))}});
    const auto layout = caught([&] { pass.synthesize(ids(1), ids(10), prompt(10), 1, 1); });
    EXPECT_EQ(layout.kind(), LuxTtsError::Kind::inferenceFailed);
    EXPECT_EQ(layout.text(), "Vocoder282");
    EXPECT_EQ(layout.underlying(), "unexpected output layout: shape [1, 5000] strides [5000, 1] dtype 131104 for "
                                   "1\u00D75000 read");
    vocoder282->enqueueOutputs({{"other", MultiArray::of<float>({1, 1}, {0.0f})}});
    EXPECT_EQ(caught([&] { pass.synthesize(ids(1), ids(10), prompt(10), 1, 1); }).underlying(), "no audio output");
    // An exception from a model is wrapped with the name of the stage it came from, and its own
    // message is kept at the end.
    encoder->enqueueError(std::make_exception_ptr(std::runtime_error("broken")));
    const auto failed = caught([&] { pass.synthesize(ids(1), ids(10), prompt(10), 1, 1); });
    EXPECT_STREQ(failed.what(), "LuxTTS inference failed at TextEncoder: broken");
}

TEST_F(ScriptedLuxTts, LuxTtsModelStoreLoadsOnDemandAndForgetsOnUnload) {
    auto store = makeStore();
    EXPECT_EQ(caught([&] { store->textEncoder(); }).kind(), LuxTtsError::Kind::notInitialized);
    // A vocoder is found through the repository folder, which the store knows only after its first
    // load.
    EXPECT_EQ(caught([&] { store->vocoder(282); }).kind(), LuxTtsError::Kind::notInitialized);
    store->loadIfNeeded();
    store->loadIfNeeded();
    // Text encoder first, then decoder. The vocoders wait until one is asked for.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0], std::pair(std::string("gpu/TextEncoder.mlmodelc"), platform::ComputeUnits::cpuAndGPU));
    EXPECT_EQ(loads[1].first, "gpu/FmDecoder.mlmodelc");
    EXPECT_EQ(store->tokenizer()->padId(), 0);
    // Every bucket but 282 is the larger vocoder, kept under its own key.
    store->vocoder(555);
    // 1000 is no known bucket, so it resolves to the same bundle as 555 but is loaded again under
    // the key 1000. The second request for 555 is served from the store, which makes four loads
    // and not five.
    store->vocoder(1000);
    store->vocoder(555);
    ASSERT_EQ(loads.size(), 4u);
    EXPECT_EQ(loads[2].first, "vocoder/Vocoder555.mlmodelc");
    EXPECT_EQ(loads[3].first, "vocoder/Vocoder555.mlmodelc");
    store->unload();
    EXPECT_EQ(caught([&] { store->textEncoder(); }).kind(), LuxTtsError::Kind::notInitialized);
    EXPECT_EQ(caught([&] { store->tokenizer(); }).kind(), LuxTtsError::Kind::notInitialized);
    store->vocoder(282);  // the repository folder outlives the unload
    EXPECT_EQ(loads.back().first, "vocoder/Vocoder282.mlmodelc");

    loads.clear();
    auto ane = makeStore("ane");
    // makeStore does not look at the folder: the check comes with loadIfNeeded, so creating the
    // variant's folders after the store is early enough.
    fs::create_directories(repo() / "ane" / "TextEncoder.mlmodelc");
    fs::create_directories(repo() / "ane" / "FmDecoder.mlmodelc");
    ane->loadIfNeeded();
    ane->vocoder(282);
    EXPECT_EQ(loads[0].second, platform::ComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(loads[2].second, platform::ComputeUnits::cpuAndGPU);  // the vocoders whatever the variant

    loads.clear();
    auto custom = makeStore("custom", platform::ComputeUnits::cpuOnly);
    custom->loadIfNeeded();
    // An explicit choice of compute units outranks the defaults, for the vocoder too.
    custom->vocoder(282);
    ASSERT_EQ(loads.size(), 3u);
    EXPECT_EQ(loads[0].first, "custom/TextEncoder.mlmodelc");
    for (const auto& load : loads) EXPECT_EQ(load.second, platform::ComputeUnits::cpuOnly) << load.first;

    // Two loads at once: the second waits for the first and loads nothing again.
    loads.clear();
    // A new store, since the earlier ones are already loaded and would have nothing to race for.
    auto shared = makeStore();
    std::thread other([&] { shared->loadIfNeeded(); });
    shared->loadIfNeeded();
    // The join must come before loads is read, because either thread may have been the one that
    // wrote to it.
    other.join();
    EXPECT_EQ(loads.size(), 2u);

    auto missing = makeStore("absent");
    const auto error = caught([&] { missing->loadIfNeeded(); });
    // The path in the message is relative to the repository, and the text encoder is the first
    // file looked for.
    EXPECT_STREQ(error.what(), "LuxTTS model file not found: absent/TextEncoder.mlmodelc");
}
