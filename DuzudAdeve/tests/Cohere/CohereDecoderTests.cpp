// The cache-external decoder loop and the pipeline on stand-in models: prompt, limits, masks, score
// shaping, the cache chain, windows of long audio and the failures.
#include <gtest/gtest.h>

#include "CohereTestSupport.h"

#include <cmath>
#include <mutex>

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/ASR/Cohere/CoherePipeline.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using L = CohereAsrConfig::Language;

constexpr int vocabSize = CohereAsrConfig::vocabSize;

// A decoder that answers each step with the scores `choose` gives for its position, and with fresh cache
// arrays. It keeps the very arrays it was handed and returned, so a test sees what travelled.
class FakeDecoder final : public platform::NeuralModel {
public:
    using Choose = std::function<std::vector<float>(int position)>;

    // The description built here is what prediction checks inputs against, so a mask or cache of
    // the wrong shape or type is caught at the step that hands it in. The masks share the caches'
    // element type, and without a static mask the last dimension is left open as -1.
    FakeDecoder(Choose choose, ArrayDataType cacheType = ArrayDataType::float16, bool staticMask = true,
                int encoderLength = 438)
        : choose_(std::move(choose)) {
        using T = platform::TensorDescription;
        description_.inputs = {T{"input_id", ArrayDataType::int32, {1, 1}},
                               T{"position_id", ArrayDataType::int32, {1, 1}},
                               T{"encoder_hidden_states", ArrayDataType::float32, {1, encoderLength, 8}},
                               T{"cross_attention_mask", cacheType, {1, 1, 1, encoderLength}},
                               T{"attention_mask", cacheType, {1, 1, 1, staticMask ? 108 : -1}}};
        // Declares sixteen caches, a k and a v for each of eight layers. Their third dimension,
        // 108, is the number of positions a run can hold.
        for (const char* kind : {"k", "v"})
            for (int i = 0; i < 8; ++i)
                description_.inputs.push_back(
                    T{std::string(kind) + "_cache_" + std::to_string(i), cacheType, {1, 8, 108, 128}});
        cacheType_ = cacheType;
    }

    const std::string& name() const override { return name_; }
    const platform::ModelDescription& description() const override { return description_; }

    platform::DictionaryFeatureProvider prediction(const platform::FeatureProvider& input,
                                                   const platform::PredictionOptions& = {}) const override {
        // Checked before anything is recorded, so a refused step does not appear in `steps`.
        description_.validateInputs(name_, input);
        std::lock_guard lock(lock_);
        FeatureMap handed;
        // The entries refer to the arrays that were handed in. The tests on shared buffers compare
        // addresses and rely on this.
        for (const auto& n : input.featureNames()) handed.emplace(n, *input.featureValue(n));
        const int position = static_cast<int>(handed.at("position_id").value(0));
        // Recorded before any output is left out, so a step that makes the caller fail is still
        // counted.
        steps.push_back(handed);
        FeatureMap out;
        if (!omitLogits) {
            // The scores depend on the position alone and not on the token fed in, so what the
            // loop feeds back has to be checked through the recorded input_id.
            const auto scores = choose_(position);
            out.emplace("logits", MultiArray::of<float>({1, vocabSize}, scores));
        }
        for (const char* kind : {"k", "v"})
            for (int i = 0; i < 8; ++i) {
                // The default layer of -1 matches none, so all caches are returned unless a test
                // asks otherwise. Building a std::string makes this compare text and not pointers.
                if (i == omitLayer && kind == std::string(omitKind)) continue;
                out.emplace(std::string(kind) + "_cache_" + std::to_string(i) + "_out",
                            MultiArray({1, 8, 108, 128}, cacheType_));
            }
        // Keeping the outputs also keeps their memory alive. No later array can then get the same
        // address, so equal addresses in the tests mean the same array.
        returned.push_back(out);
        return platform::DictionaryFeatureProvider(out, name_);
    }

    mutable std::vector<FeatureMap> steps;     // inputs as handed in (no copies)
    mutable std::vector<FeatureMap> returned;  // outputs as returned
    bool omitLogits = false;
    int omitLayer = -1;
    const char* omitKind = "v";

private:
    std::string name_ = "decoder";
    platform::ModelDescription description_;
    ArrayDataType cacheType_;
    Choose choose_;
    mutable std::mutex lock_;
};

// The id must lie within the vocabulary, as it is used as an index unchecked. All other tokens
// score 0.
std::vector<float> oneHot(int id, float score = 1.0f) {
    std::vector<float> scores(vocabSize, 0.0f);
    scores[id] = score;
    return scores;
}

// Position p >= 9 says the token 100 + (p - 9) until `count` of them, then the end token.
FakeDecoder::Choose counting(int count) {
    // Position 9 is the last of the ten prompt steps, and its scores give the first new token.
    // With a count of 3, positions 9, 10 and 11 give 100, 101 and 102, and position 12 gives the
    // end token 3.
    return [count](int position) { return oneHot(position - 9 < count ? 100 + (position - 9) : 3); };
}

MultiArray encoderOutput(int length = 438) { return MultiArray({1, length, 8}, ArrayDataType::float32); }

// The defaults switch score shaping off: a penalty of 1 and an n-gram size of 0 change nothing.
// The staticMask flag must go with the mask shape the decoder was built to declare.
std::vector<int> decode(FakeDecoder& decoder, int maxNewTokens, bool staticMask = true, float penalty = 1.0f,
                        int ngram = 0, int valid = 438) {
    return CohereInternals::decodeCacheExternal(encoderOutput(), valid, L::english, maxNewTokens, penalty, ngram,
                                                decoder, staticMask);
}

TEST(CohereDecoder, PromptLimitsAndPositions) {
    // This decoder offers the end token at each step, yet the answers during the first nine prompt
    // steps are ignored.
    FakeDecoder endAtOnce([](int) { return oneHot(3); });
    EXPECT_TRUE(decode(endAtOnce, 50).empty());
    ASSERT_EQ(endAtOnce.steps.size(), 10u);  // the whole prompt is fed; the end token comes at its last step
    const std::array<int, 10> prompt{13764, 7, 4, 16, 62, 62, 5, 9, 11, 13};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(endAtOnce.steps[i].at("input_id").value(0), prompt[i]);
        EXPECT_EQ(endAtOnce.steps[i].at("position_id").value(0), i);
    }

    FakeDecoder zero(counting(500));
    // The last prompt step already yields a token, and the limit counts the steps after it. A
    // limit of 0 therefore still returns one token, and a limit of n returns up to n + 1.
    EXPECT_EQ(decode(zero, 0), std::vector<int>{100});

    FakeDecoder longest(counting(500));
    const auto tokens = decode(longest, 200);
    // The cache ends this run, not the limit of 200. Positions 9 to 107 each give one token, which
    // makes 99, and the last is 100 + 98 = 198.
    ASSERT_EQ(tokens.size(), 99u);
    EXPECT_EQ(tokens.back(), 198);
    EXPECT_EQ(longest.steps.back().at("position_id").value(0), 107);
    // Generated tokens are fed back.
    EXPECT_EQ(longest.steps[10].at("input_id").value(0), 100);
    EXPECT_EQ(longest.steps[11].at("input_id").value(0), 101);

    FakeDecoder few(counting(3));
    // The end token stops the run and is not part of the result.
    EXPECT_EQ(decode(few, 50), (std::vector<int>{100, 101, 102}));

    FakeDecoder refused(counting(3));
    try {
        // Zero is a valid limit, as shown above, but a negative one is refused.
        decode(refused, -1);
        FAIL();
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(e.kind(), CohereAsrError::Kind::invalidInput);
        EXPECT_NE(e.detail().find("maxNewTokens"), std::string::npos);
    }
}

// In both masks 0 leaves a position visible and -10000 hides it, since the mask is added to the
// attention scores. The value is exact in float16 and well within its range, so the checks can use
// equality.
TEST(CohereDecoder, Masks) {
    FakeDecoder v1(counting(10), ArrayDataType::float16, false);
    decode(v1, 50, false, 1.0f, 0, 100);
    const auto& v1Mask = v1.steps[3].at("attention_mask");
    // The growing mask covers just the positions fed so far. Step 3 has seen four, so it is four
    // long and has nothing to hide.
    EXPECT_EQ(v1Mask.shape(), (MultiArray::Shape{1, 1, 1, 4}));
    for (int j = 0; j < 4; ++j) EXPECT_EQ(v1Mask.value(j), 0.0);
    const auto& cross = v1.steps[0].at("cross_attention_mask");
    EXPECT_EQ(cross.value(99), 0.0);
    // With 100 valid encoder frames, 0 to 99 are visible and 100 to 437 are hidden as padding.
    EXPECT_EQ(cross.value(100), -10000.0);
    EXPECT_EQ(cross.value(437), -10000.0);
    EXPECT_TRUE(cross.sharesBufferWith(v1.steps[5].at("cross_attention_mask"))) << "built once per window";

    FakeDecoder v2(counting(500));
    decode(v2, 200);
    const auto& v2Mask = v2.steps[3].at("attention_mask");
    EXPECT_EQ(v2Mask.shape(), (MultiArray::Shape{1, 1, 1, 108}));
    // The static mask keeps its full length, and its visible part grows by one per step. At step
    // 3, positions 0 to 3 are open and the 104 cache places not yet filled are hidden.
    for (int j = 0; j < 108; ++j) EXPECT_EQ(v2Mask.value(j), j <= 3 ? 0.0 : -10000.0) << j;
    // The run reaches position 107, so the last mask has no hidden places left.
    const auto& last = v2.steps.back().at("attention_mask");
    for (int j = 0; j < 108; ++j) EXPECT_EQ(last.value(j), 0.0);
    for (int j = 0; j < 438; ++j) ASSERT_EQ(v2.steps[0].at("cross_attention_mask").value(j), 0.0);

    // Float32 caches declared: caches and masks are float32.
    FakeDecoder wide(counting(2), ArrayDataType::float32);
    EXPECT_EQ(decode(wide, 50, true, 1.0f, 0, 400).size(), 2u);
    // The loop takes the element type from the decoder's description, so the same code serves
    // models with either kind of cache.
    EXPECT_EQ(wide.steps[0].at("k_cache_0").dataType(), ArrayDataType::float32);
    EXPECT_EQ(wide.steps[0].at("cross_attention_mask").value(400), -10000.0);
    // The valid length is held between 0 and the encoder length: 500 of 438 leaves all frames
    // visible, and -3 hides all of them.
    EXPECT_EQ(CohereInternals::buildCrossAttentionMask(438, 500, ArrayDataType::float16).value(437), 0.0);
    EXPECT_EQ(CohereInternals::buildCrossAttentionMask(4, -3, ArrayDataType::float32).value(0), -10000.0);
}

TEST(CohereDecoder, CachesTravelAsTheArraysTheModelReturned) {
    FakeDecoder decoder(counting(5));
    decode(decoder, 50);
    // Ten prompt steps and five more: positions 9 to 13 give the five tokens, and position 14
    // gives the end.
    ASSERT_EQ(decoder.steps.size(), 15u);
    for (const auto& cache : decoder.steps[0]) {
        if (cache.first.find("_cache_") == std::string::npos) continue;
        const auto& a = cache.second;
        // The halves are read as raw 16-bit patterns, and a pattern of all zero bits is the number
        // 0. The first step must start from cleared caches, as no model output exists yet.
        EXPECT_TRUE(std::all_of(a.dataPointer<std::uint16_t>(), a.dataPointer<std::uint16_t>() + a.count(),
                                [](std::uint16_t h) { return h == 0; }));
    }
    for (std::size_t s = 1; s < decoder.steps.size(); ++s) {
        for (const char* kind : {"k", "v"})
            for (int i = 0; i < 8; ++i) {
                const std::string name = std::string(kind) + "_cache_" + std::to_string(i);
                // Equal addresses show that step s receives the very arrays step s - 1 returned.
                // Copying would move sixteen arrays of 8 x 108 x 128 values for each token.
                EXPECT_EQ(decoder.steps[s].at(name).data(), decoder.returned[s - 1].at(name + "_out").data())
                    << name << " at step " << s;
            }
    }
}

TEST(CohereDecoder, MissingOutputs) {
    FakeDecoder noLogits(counting(5));
    // Without scores no token can be chosen, so the run must stop with an error that names the
    // output.
    noLogits.omitLogits = true;
    try {
        decode(noLogits, 10);
        FAIL();
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(std::string(e.what()), "Decoding failed: Decoder output missing 'logits'");
    }
    FakeDecoder noCache(counting(5));
    // Only the v array of layer 3 is left out here; half of a pair is enough to fail, and the
    // message names the layer.
    noCache.omitLayer = 3;
    try {
        decode(noCache, 10);
        FAIL();
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(std::string(e.what()), "Decoding failed: Missing updated cache for layer 3");
    }
    // The end token ends the run before the caches are read.
    FakeDecoder endFirst([](int) { return oneHot(3); });
    // The very first prompt step lacks its cache. The end token would count only at position 9, so
    // the run fails long before it.
    endFirst.omitLayer = 0;
    endFirst.omitKind = "k";
    EXPECT_THROW(decode(endFirst, 10), CohereAsrError) << "prompt steps still need their caches";
}

TEST(CohereDecoder, RepetitionPenaltyAndNgramBlocking) {
    std::vector<float> scores{2.4f, -1.0f, 0.5f, 3.0f};
    // Positive scores are divided and negative ones multiplied, so both go down: 2.4 / 1.2 = 2.0
    // and -1.0 x 1.2 = -1.2. Token 0 occurs three times but is penalised once, and ids 9 and -1
    // lie outside the four scores and are passed over.
    CohereInternals::applyRepetitionPenalty(scores, std::vector<int>{0, 1, 0, 0, 1, 9, -1}, 1.2f);
    EXPECT_FLOAT_EQ(scores[0], 2.0f);
    EXPECT_FLOAT_EQ(scores[1], -1.2f);
    EXPECT_FLOAT_EQ(scores[2], 0.5f);
    auto same = scores;
    CohereInternals::applyRepetitionPenalty(same, std::vector<int>{0, 1}, 1.0f);
    EXPECT_EQ(same, scores);

    struct Case {
        std::vector<int> history;
        int n;
        std::vector<int> banned;
    };
    // The key is the last n - 1 tokens, and whatever followed it earlier is banned. For 5 6 7 5 6
    // with n = 3 the key is 5 6, which was followed by 7. With n = 1 the key is empty, so each
    // token already used is banned; n = 0 switches blocking off.
    const Case cases[] = {
        {{5, 6, 7, 5, 6}, 3, {7}},
        {{5, 6}, 3, {}},        // the key is the whole history: no start to compare
        {{5}, 3, {}},           // shorter than the key
        {{1, 2, 1, 3, 1}, 2, {2, 3}},
        {{4, 8, 4}, 1, {4, 8}},
        {{4, 8, 4}, 0, {}},
        {{2, 2, 2}, 2, {2}},
    };
    for (const auto& c : cases) {
        // Ten equal scores cover all the ids used above, so the loop can check that the banned
        // ones changed and the others did not.
        std::vector<float> logits(10, 1.0f);
        CohereInternals::applyNoRepeatNgram(logits, c.history, c.n);
        for (int id = 0; id < 10; ++id) {
            const bool banned = std::find(c.banned.begin(), c.banned.end(), id) != c.banned.end();
            EXPECT_EQ(logits[id], banned ? -1e9f : 1.0f) << "n " << c.n << " id " << id;
        }
    }

    // A token is shaped only once it is in the history, one step after it was first generated.
    FakeDecoder decoder([](int) {
        auto scores = oneHot(500, 2.0f);
        scores[501] = 1.9f;
        return scores;
    });
    // After the penalty token 500 scores 2.0 / 1.2 = 1.67, below the 1.9 of token 501. The history
    // is still empty when the second token is chosen, so 500 comes twice before 501 takes over.
    // The limit of 3 gives four tokens.
    EXPECT_EQ(decode(decoder, 3, true, 1.2f), (std::vector<int>{500, 500, 501, 501}));
}

TEST(CohereDecoder, LogitsOfEveryElementType) {
    const auto half = MultiArray({2, 2}, ArrayDataType::float16);
    // The array is const, but that covers the handle and not its elements, so values can still be
    // written. Index 3 is flat and means the last element of the 2 x 2 array.
    half.setValue(3, 1.5);
    // The copy is flat and in row order whatever the source's shape or element type, and the
    // result is float32.
    EXPECT_EQ(CohereInternals::copyLogitsFloat32(half), (std::vector<float>{0, 0, 0, 1.5f}));
    const auto wide = MultiArray::of<double>({3}, {1, -2, 3});
    EXPECT_EQ(CohereInternals::copyLogitsFloat32(wide), (std::vector<float>{1, -2, 3}));
    const auto ints = MultiArray::of<std::int32_t>({1, 2}, {7, 8});
    CohereInternals::zeroFill(ints);
    EXPECT_EQ(ints.value(1), 0.0);
}

// The encoder and decoder are kept under their own types next to the loaded models that use the
// same objects, so a test can read their recordings after a run.
struct ScriptedSet {
    std::shared_ptr<platform::ScriptedModel> encoder;
    std::shared_ptr<FakeDecoder> decoder;
    CohereLoadedModels models;
};

ScriptedSet scriptedSet(FakeDecoder::Choose choose) {
    platform::ModelDescription description;
    // The declared shape fixes the input at 128 bands by 3,500 frames, so shorter audio has to be
    // padded and its real length passed separately.
    description.inputs = {{"input_features", ArrayDataType::float32, {1, 128, 3500}},
                          {"feature_length", ArrayDataType::int32, {1}}};
    auto encoder = std::make_shared<platform::ScriptedModel>("encoder", description);
    encoder->setResponder([](const FeatureMap&) { return FeatureMap{{"hidden_states", encoderOutput()}}; });
    auto decoder = std::make_shared<FakeDecoder>(std::move(choose));
    std::map<int, std::string> vocab;
    // U+2581 is the SentencePiece mark for the start of a word. It becomes a space in the text,
    // and the one at the very start is dropped, so tokens 100 and 101 read "w100 w101".
    for (int id = 100; id < 300; ++id) vocab[id] = "\u2581w" + std::to_string(id);
    auto models = CohereInternals::makeLoadedModels(encoder, decoder, vocab, CohereDecoderVariant::v2);
    return {encoder, decoder, models};
}

// A quiet sine wave, the same on each call, so that the features are not those of silence and two
// runs can be compared.
std::vector<float> tone(std::size_t samples) {
    std::vector<float> audio(samples);
    for (std::size_t i = 0; i < samples; ++i) audio[i] = 0.2f * std::sin(0.07f * static_cast<float>(i));
    return audio;
}

TEST(CoherePipeline, ShortAudioAndTimings) {
    auto set = scriptedSet(counting(3));
    CoherePipeline pipeline{CohereMelSpectrogram(DuzudAdeve::testing::cohereFrontEnd())};
    try {
        pipeline.transcribe(tone(100), set.models, L::english, 50, 1.0f, 0);
        FAIL();
    } catch (const CohereAsrError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid input: Audio too short to extract mel features");
    }
    // 100 samples are less than one hop, so there is no valid frame, and the refusal must come
    // before the encoder is run.
    EXPECT_EQ(set.encoder->predictionCount(), 0u);

    // 160 samples are the shortest input that works: exactly one hop and one valid frame.
    const auto result = pipeline.transcribe(tone(160), set.models, L::english, 50, 1.0f, 0);
    EXPECT_EQ(result.text, "w100 w101 w102");
    EXPECT_EQ(result.tokenIds, (std::vector<int>{100, 101, 102}));
    const auto inputs = set.encoder->recordedInputs();
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].at("feature_length").value(0), 1.0);
    const auto& cross = set.decoder->steps[0].at("cross_attention_mask");
    EXPECT_EQ(cross.value(0), 0.0);
    // One valid mel frame maps to one encoder frame, so the decoder may look at frame 0 and
    // nothing after it.
    EXPECT_EQ(cross.value(1), -10000.0);
    EXPECT_GT(result.encoderSeconds, 0.0);
    EXPECT_GT(result.decoderSeconds, 0.0);
    // The total spans both stages and the work around them, so their sum can never be larger.
    EXPECT_LE(result.encoderSeconds + result.decoderSeconds, result.totalSeconds);

    EXPECT_THROW(pipeline.transcribe(tone(1600), set.models, L::english, -1, 1.0f, 0), CohereAsrError);
    // Mel frames are scaled by 438 / 3500 and rounded up: 3,499 gives 437.9 and so 438, and 1
    // gives 0.13 and so 1. The result is at least 1, even for 0, and at most the length the
    // encoder returned, here 400 in the last case.
    EXPECT_EQ(CohereInternals::encoderValidFrames(3499, 438, 3500, 438), 438);
    EXPECT_EQ(CohereInternals::encoderValidFrames(1, 438, 3500, 438), 1);
    EXPECT_EQ(CohereInternals::encoderValidFrames(0, 438, 3500, 438), 1);
    EXPECT_EQ(CohereInternals::encoderValidFrames(3500, 400, 3500, 438), 400);
}

TEST(CoherePipeline, BlocksAndWindows) {
    CoherePipeline pipeline{CohereMelSpectrogram(DuzudAdeve::testing::cohereFrontEnd())};
    {
        // Sixty seconds through transcribe: one block, its first 3,500 frames.
        auto set = scriptedSet(counting(4));
        const auto result = pipeline.transcribe(tone(960000), set.models, L::english, 50, 1.0f, 0);
        const auto inputs = set.encoder->recordedInputs();
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0].at("feature_length").value(0), 3500.0);
        EXPECT_EQ(result.tokenIds.size(), 4u);
    }
    // One sample more than 35 seconds at 16,000 per second, the longest audio that fits a single
    // window.
    const auto audio = tone(560001);
    {
        // Each run gets its own models, so the recordings of the two do not mix.
        auto one = scriptedSet(counting(5));
        auto two = scriptedSet(counting(5));
        const auto whole = pipeline.transcribe(std::span(audio).first(560000), one.models, L::english, 50, 1.0f, 0);
        const auto longer = pipeline.transcribeLong(std::span(audio).first(560000), two.models, L::english, 50, 1.0f, 0);
        EXPECT_EQ(whole.tokenIds, longer.tokenIds);
        EXPECT_EQ(two.encoder->predictionCount(), 1u);
        // Audio that fits one window must give the encoder the same features by either route. The
        // features are stored band by band, so this compares band 5 at frame 17.
        EXPECT_EQ(one.encoder->recordedInputs()[0].at("input_features").dataPointer<float>()[5 * 3500 + 17],
                  two.encoder->recordedInputs()[0].at("input_features").dataPointer<float>()[5 * 3500 + 17]);
    }
    {
        // One sample more: a second window of 80,001 samples; both read the same five tokens, joined once.
        auto set = scriptedSet(counting(5));
        const auto result = pipeline.transcribeLong(audio, set.models, L::english, 50, 1.0f, 0);
        const auto inputs = set.encoder->recordedInputs();
        // The second window starts at 560,001 - 80,001 = 480,000, so it shares the last five
        // seconds of the first. Its 80,001 samples make 500 valid frames.
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0].at("feature_length").value(0), 3500.0);
        EXPECT_EQ(inputs[1].at("feature_length").value(0), 500.0);
        // The decoder says the same five tokens for both windows. Joining must recognise the
        // repeated run and keep it once, not return ten tokens.
        EXPECT_EQ(result.tokenIds, (std::vector<int>{100, 101, 102, 103, 104}));
        EXPECT_LE(result.encoderSeconds + result.decoderSeconds, result.totalSeconds);
    }
}

TEST(CoherePipeline, EncoderWithoutHiddenStates) {
    auto set = scriptedSet(counting(1));
    // The array itself is well formed and only its name is wrong, so the failure must come from
    // looking the output up by name.
    set.encoder->setResponder([](const FeatureMap&) { return FeatureMap{{"other", encoderOutput()}}; });
    CoherePipeline pipeline{CohereMelSpectrogram(DuzudAdeve::testing::cohereFrontEnd())};
    try {
        pipeline.transcribe(tone(16000), set.models, L::english, 5, 1.0f, 0);
        FAIL();
    } catch (const CohereAsrError& e) {
        // The failure is reported as an encoding error, which tells the caller which of the two
        // models returned the wrong outputs.
        EXPECT_EQ(std::string(e.what()), "Encoding failed: Encoder output missing 'hidden_states'");
    }
}

}  // namespace
