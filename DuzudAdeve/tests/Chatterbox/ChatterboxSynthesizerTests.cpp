/*
 * Drives the speech synthesizer and its manager over four scripted models, so the tests can read
 * back what each stage was handed and choose what it answers. SetUp builds a tokenizer, marked
 * tables, a voice and the scripted prefill, decode, flow and vocoder. A test then fills `plan`
 * with the tokens to be drawn and runs a synthesis, usually through `speak`. The prefill answers
 * the first token of the plan and each decode call the next one, so `step` has to be zero when a
 * synthesis begins. The closing test hands the same models to the manager through an injected
 * loader and checks its loading, log lines and timing text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <functional>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxManagerInternals.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSynthesizer.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using DuzudAdeve::ChatterboxError;
using DuzudAdeve::ChatterboxModels;
using Synthesizer = DuzudAdeve::ChatterboxSynthesizer;
using DuzudAdeve::ChatterboxTable;
using Tables = DuzudAdeve::ChatterboxTables;
using DuzudAdeve::SplitMix64;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;

constexpr int kStart = 6561;
constexpr int kStop = 6562;
// Two layers of four values each, so the prefill's key and value caches must hold 8 values apiece:
// 0 to 3 for layer 0 and 4 to 7 for layer 1.
const Synthesizer::CacheShape kCache{2, 4};

// A table whose row r holds r in column `marker` (each table its own column, so sums show their parts).
ChatterboxTable markedTable(std::int64_t rows, int marker, float offset = 0) {
    // Columns other than the marker stay zero, so when rows of several tables are added into one
    // embedding, each table's row number can still be read from its own column.
    ChatterboxTable table{rows, 1024, std::vector<float>(static_cast<std::size_t>(rows) * 1024, 0.0f)};
    // The offset tells a table's row 0 from padding: with 1000, row 0 reads 1000 and row 33 reads
    // 1033.
    for (std::int64_t r = 0; r < rows; ++r) table.values[static_cast<std::size_t>(r * 1024 + marker)] = offset + r;
    return table;
}

// Logits of both branches: the conditional row favours `token` strongly, the unconditional is flat.
// Made once per token: the long runs answer the same few.
MultiArray logitsFor(int token) {
    static std::map<int, MultiArray> made;
    auto found = made.find(token);
    if (found != made.end()) return found->second;
    std::vector<float> values(2 * 8194, 0.0f);
    // Index `token` lies in the first 8194 values, the conditional row. A lead of 60 leaves the
    // other tokens practically no probability after the softmax, so the planned token is drawn
    // whatever the seed.
    values[static_cast<std::size_t>(token)] = 60.0f;
    return made.emplace(token, MultiArray::of<float>({2, 8194}, std::move(values))).first->second;
}

// The scripted chain: a tokenizer of single letters, tables marking their rows, a voice of C rows and
// P prompt tokens, a prefill and decode that answer the planned tokens in order (zero attention, so
// the analyzer neither holds back nor forces for short texts), a flow and vocoder that echo.
class ChatterboxSynthesizer : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"chatterbox-chain"};
    ChatterboxModels models;
    std::shared_ptr<ScriptedModel> prefill, decode, flow, vocoder;
    std::vector<int> plan;  // the tokens the model asks for, the prefill's first
    // 1000 mel frames of 480 samples. The responder reads this at call time, so a test can shorten
    // the output after SetUp.
    std::size_t vocoderSamples = 480000;
    std::size_t step = 0;  // decode calls of the current synthesis

    void SetUp() override {
        nlohmann::json vocab = {{"[UNK]", 1}, {"[SPACE]", 2}, {"[en]", 3}, {"[fr]", 4}, {".", 5}};
        // Letters get consecutive ids from 'a' = 10 to 'z' = 35, clear of the special tokens 1 to
        // 5.
        for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = 10 + (c - 'a');
        nlohmann::json added = nlohmann::json::array();
        for (const char* token : {"[SPACE]", "[en]", "[fr]"}) added.push_back({{"content", token}, {"id", vocab[token]}});
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the tokenizer opens it on the next line.
        std::ofstream(scratch / "tokenizer.json") << nlohmann::json{{"model", {{"vocab", vocab}}}, {"added_tokens", added}}.dump();
        models.tokenizer = std::make_shared<DuzudAdeve::ChatterboxTokenizer>(scratch / "tokenizer.json");
        auto tables = std::make_shared<Tables>();
        // The ids looked up here reach 255, the marker that opens the text, so the table needs
        // more rows than the small vocabulary suggests.
        tables->textEmb = markedTable(300, 0);
        tables->textPos = markedTable(256, 1);
        tables->speechEmb = markedTable(8194, 2);
        // Decode step k looks up row k + 1, which gets as far as row 1000 in the step limit test.
        tables->speechPos = markedTable(1024, 3);
        models.tables = tables;
        setVoice(34, 150);

        platform::ModelDescription prefillShape;
        // The prompt has 256 positions to share between the conditioning rows, the text ids and
        // two start tokens. The text budget follows from this.
        prefillShape.inputs = {{"inputs_embeds", ArrayDataType::float32, {2, 256, 1024}}, {"input_len", ArrayDataType::int32, {1}}};
        prefill = std::make_shared<ScriptedModel>("Prefill", prefillShape);
        // The responder captures the fixture and reads `plan` only when called, so a test may set
        // the plan after SetUp. An empty plan throws from `at(0)`.
        prefill->setResponder([this](const FeatureMap&) {
            std::vector<float> keys(8), values(8);
            // Keys count 0 to 7 and values 0 to -7, so an element taken from the wrong layer, or
            // from the values instead of the keys, shows in its number.
            for (int i = 0; i < 8; ++i) keys[i] = static_cast<float>(i), values[i] = -static_cast<float>(i);
            return FeatureMap{{"logits", logitsFor(plan.at(0))},
                              {"align_attn", MultiArray({3, 2, 1024}, ArrayDataType::float32)},
                              {"kv_k", MultiArray::of<float>({2, 4}, keys)},
                              {"kv_v", MultiArray::of<float>({2, 4}, values)}};
        });
        platform::ModelDescription decodeShape;
        decodeShape.inputs = {{"inputs_embeds", ArrayDataType::float32, {2, 1, 1024}}, {"cur_len", ArrayDataType::int32, {1}}};
        // The decode state is declared as half floats while the prefill answers in 32-bit floats.
        // Small whole numbers are exact in both, so the tests can compare them with equality.
        for (const char* name : {"kv_k_0", "kv_v_0", "kv_k_1", "kv_v_1"}) {
            decodeShape.inputs.push_back({name, ArrayDataType::float16, {4}});
            decodeShape.outputs.push_back({std::string(name) + "_out", ArrayDataType::float16, {4}});
        }
        decode = std::make_shared<ScriptedModel>("Decode", decodeShape);
        decode->setResponder([this](const FeatureMap& in) {
            // Packs two cache elements into one number, the first key of layer 1 plus ten times
            // the last value of layer 0, taken while the call runs because the recorded inputs
            // leave the state out.
            seenState.push_back(in.at("kv_k_1").value(0) + 10 * in.at("kv_v_0").value(3));
            // Counted before the lookup: the prefill has already answered plan[0], so the first
            // decode call answers plan[1].
            const std::size_t call = ++step;
            // Past the end of the plan the answers alternate 2, 1, 2, 1. Two equal tokens in a row
            // would make the analyzer force the end, and the long runs would stop early.
            const int next = call < plan.size() ? plan[call] : (call % 2 ? 2 : 1);
            static const MultiArray noAttention({3, 1024}, ArrayDataType::float32);
            return FeatureMap{{"logits", logitsFor(next)}, {"align_attn", noAttention}};
        });
        flow = std::make_shared<ScriptedModel>("Flow");
        flow->setResponder([](const FeatureMap& in) {
            // Frame f of channel c holds c * 10000 + f: the vocoder's window shows where it was cut.
            std::vector<float> mel(80 * 1000);
            // The largest value is 79 * 10000 + 999 = 790999, which a float holds exactly, so the
            // window checks can use equality.
            for (int c = 0; c < 80; ++c)
                for (int f = 0; f < 1000; ++f) mel[static_cast<std::size_t>(c * 1000 + f)] = static_cast<float>(c * 10000 + f);
            (void)in;
            return FeatureMap{{"mel", MultiArray::of<float>({1, 80, 1000}, std::move(mel))}};
        });
        vocoder = std::make_shared<ScriptedModel>("Vocoder");
        // The audio is a constant 1.0, so each sample the synthesizer returns is the gain it
        // applied there.
        vocoder->setResponder([this](const FeatureMap&) {
            return FeatureMap{{"audio", MultiArray::of<float>({1, static_cast<std::int64_t>(vocoderSamples)},
                                                              std::vector<float>(vocoderSamples, 1.0f))}};
        });
        // The fixture keeps its own pointers to the same objects, which is how the tests reach the
        // recorded inputs and queue answers while the synthesizer uses them.
        models.prefill = prefill;
        models.decode = decode;
        models.flow = flow;
        models.vocoder = vocoder;
    }

    void setVoice(int conditioning, int promptTokens) {
        auto voice = std::make_shared<Tables::Voice>();
        voice->condEmb = markedTable(conditioning, 4, 1000);
        // The prompt token 3 differs from the padding 0, so the prompt can be told from the unused
        // tail of the flow's input.
        voice->promptTokens.assign(static_cast<std::size_t>(promptTokens), 3);
        // Two feature frames of 80 channels for each prompt token: 150 tokens give 300 frames, or
        // 150 * 160 = 24000 values.
        voice->promptFeat = {2 * promptTokens, 80, std::vector<float>(static_cast<std::size_t>(promptTokens) * 160, 0.5f)};
        voice->embedding.assign(192, 0.25f);
        models.voice = voice;
    }

    // Builds a new synthesizer on each call, so a voice set just before takes effect.
    Synthesizer::Result speak(const std::string& text, const std::string& language = "en",
                                        float cfgWeight = 0.5f, std::uint64_t seed = 1) {
        // Without this a second synthesis in the same test would go on from where the first one
        // left the plan.
        step = 0;
        // The repetition penalty is 1, which leaves logits unchanged, so a plan may name the same
        // token again without weakening it.
        return Synthesizer(models, kCache).synthesize(text, language, cfgWeight, 0.8f, 1.0f, 0.05f, 1.0f, seed);
    }

    std::vector<double> seenState;
};

// Hands the error back so that several of its fields can be checked. Other exception types pass
// through and fail the test; when nothing is thrown, the failure is recorded and a placeholder
// error keeps the caller's checks running.
ChatterboxError failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ChatterboxError& e) {
        return e;
    }
    ADD_FAILURE() << "no ChatterboxError";
    return ChatterboxError::processingFailed("none");
}

TEST_F(ChatterboxSynthesizer, LaysOutThePromptAndTheSteps) {
    plan = {20, 21, 22, kStop};
    const auto result = speak("a", "EN");
    EXPECT_EQ(result.tokenCount, 3);
    // Four draws but three decode calls: the prefill's logits serve the first draw, and the end
    // token, once drawn, is not fed back.
    EXPECT_EQ(result.decodeSteps, 4);
    ASSERT_EQ(decode->predictionCount(), 3u);

    // "a" -> "A." -> [en] a . : 255, 3, 10, 5, 0 after the 34 conditioning rows. Five text ids:
    // the analyzer never holds the end back, so the scripted plan is followed as it stands.
    const FeatureMap prompt = prefill->recordedInputs().at(0);
    const std::vector<int> ids{255, 3, 10, 5, 0};
    // Conditioning rows, text ids and the start token twice: 34 + 5 + 2 = 41.
    const int contextLen = 34 + 5 + 2;
    EXPECT_EQ(prompt.at("input_len").value(0), contextLen);
    const MultiArray& e = prompt.at("inputs_embeds");
    auto at = [&](int batch, int position, int column) {
        return e.value(std::vector<std::int64_t>{batch, position, column});
    };
    for (int batch : {0, 1}) {
        EXPECT_EQ(at(batch, 33, 4), 1033);  // conditioning row 33
        for (int j = 0; j < 5; ++j) {
            // The unconditional half has its text embeddings zeroed but keeps their position
            // embeddings, as the next check shows. Guidance compares the two halves.
            EXPECT_EQ(at(batch, 34 + j, 0), batch == 0 ? ids[static_cast<std::size_t>(j)] : 0) << j;
            EXPECT_EQ(at(batch, 34 + j, 1), j);
        }
        for (int p : {39, 40}) {
            // Both copies of the start token sit at speech position 0, so the first generated
            // token takes position 1.
            EXPECT_EQ(at(batch, p, 2), kStart);
            EXPECT_EQ(at(batch, p, 3), 0);
        }
        // Position 41 is the first one past the context and must stay zero.
        EXPECT_EQ(at(batch, 41, 2), 0);
    }

    const auto steps = decode->recordedInputs();
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const MultiArray& step = steps[k].at("inputs_embeds");
        for (int batch : {0, 1}) {
            // Step k is fed the token drawn just before it, in both halves, at speech position k +
            // 1.
            EXPECT_EQ(step.value(std::vector<std::int64_t>{batch, 0, 2}), plan[k]);
            EXPECT_EQ(step.value(std::vector<std::int64_t>{batch, 0, 3}), static_cast<double>(k + 1));
        }
        // The prompt fills 41 positions, so the three steps run at lengths 41, 42 and 43.
        EXPECT_EQ(steps[k].at("cur_len").value(0), contextLen + static_cast<double>(k));
        EXPECT_FALSE(steps[k].contains("kv_k_0")) << "the state is not copied into the record";
    }
    // The state holds the prefill's caches, layer by layer: kv_k_1[0] = 4, kv_v_0[3] = -3.
    EXPECT_EQ(seenState.front(), 4 - 30);

    const FeatureMap flowIn = flow->recordedInputs().at(0);
    EXPECT_EQ(flowIn.at("tokens").value(149), 3);
    EXPECT_EQ(flowIn.at("tokens").value(150), 20);
    EXPECT_EQ(flowIn.at("tokens").value(152), 22);
    EXPECT_EQ(flowIn.at("tokens").value(153), 0);
    // The length counts prompt and speech together, 150 + 3 = 153, and the prompt length tells the
    // flow where the speech starts.
    EXPECT_EQ(flowIn.at("token_len").value(0), 153);
    EXPECT_EQ(flowIn.at("prompt_len").value(0), 150);
    // Six frames of audio: trimmed from the vocoder's 480,000 samples, silent, then faded in.
    ASSERT_EQ(result.samples.size(), 6u * 480);
    // Samples 0 to 479 are silent and 480 to 959 fade in. The ramp includes both ends, so sample
    // 480 is still 0 and sample 959 is already 1.
    EXPECT_EQ(result.samples[479], 0.0f);
    EXPECT_EQ(result.samples[480], 0.0f);
    EXPECT_FLOAT_EQ(result.samples[959], 1.0f);
    EXPECT_FLOAT_EQ(result.samples[960], 1.0f);
}

TEST_F(ChatterboxSynthesizer, LanguagesAndTextBudget) {
    plan = {20, kStop};
    // The whole tag is lower-cased and looked up as it stands: 'en-us' is not shortened to 'en'.
    EXPECT_TRUE(std::string(failureOf([&] { speak("a", "en-US"); }).what())
                    .starts_with("Chatterbox language 'en-us' is not supported"));
    EXPECT_EQ(failureOf([&] { speak("a", "zh"); }).text(), "zh");
    // Languages are refused before a model runs.
    EXPECT_EQ(prefill->predictionCount(), 0u);

    // [en] + letters + "." with the two markers: 216 letters make N = 220, which fits C = 34.
    prefill->enqueueError(std::make_exception_ptr(std::runtime_error("prefill reached")));
    // The queued error proves the text passed the length check: 34 + 220 + 2 fills the 256 prompt
    // positions exactly. One more letter has to fail before the prefill.
    EXPECT_THROW(speak(std::string(216, 'a')), std::runtime_error);
    const ChatterboxError tooLong = failureOf([&] { speak(std::string(217, 'a')); });
    EXPECT_EQ(tooLong.kind(), ChatterboxError::Kind::textTooLong);
    EXPECT_EQ(tooLong.tokens(), 221);
    EXPECT_EQ(tooLong.max(), 220);
}

TEST_F(ChatterboxSynthesizer, EndsAndBudgets) {
    // The end first: one draw, no decode call.
    plan = {kStop};
    EXPECT_EQ(std::string(failureOf([&] { speak("a"); }).what()),
              "Chatterbox synthesis failed: no speech tokens generated");
    EXPECT_EQ(decode->predictionCount(), 0u);

    // Two equal tokens after the start token: the analyzer forces the third draw to the end.
    plan = {7, 7, 30};
    setVoice(34, 0);
    // The planned 30 is never drawn. Once both 7s have been fed back, the analyzer overrides the
    // logits that favour it.
    EXPECT_EQ(speak("a").tokenCount, 2);
    EXPECT_EQ(decode->predictionCount(), 2u);

    // 351 tokens behind a prompt of 150 fail after generation.
    plan.clear();
    for (int i = 0; i < 351; ++i) plan.push_back(1 + i % 2);
    plan.push_back(kStop);
    setVoice(34, 150);
    // The synthesis above already ran the flow, so the count is compared with its value here and
    // not with zero.
    const std::size_t flowsBefore = flow->predictionCount();
    const ChatterboxError tooMany = failureOf([&] { speak("a"); });
    EXPECT_EQ(tooMany.kind(), ChatterboxError::Kind::generationTooLong);
    EXPECT_EQ(tooMany.tokens(), 351);
    // The flow takes 500 tokens including the prompt, which leaves 500 - 150 = 350 for speech.
    EXPECT_EQ(tooMany.max(), 350);
    EXPECT_EQ(flow->predictionCount(), flowsBefore);
}

TEST_F(ChatterboxSynthesizer, StopsAtTheStepLimit) {
    struct Case {
        int conditioning;
        int steps;
    };
    // Both results fit the smaller of 1000 and 1023 - contextLen: 1023 - 256 = 767, while 1023 - 9
    // = 1014 is capped at 1000.
    for (const Case c : {Case{249, 767}, Case{2, 1000}}) {  // contextLen 256 and 9
        setVoice(c.conditioning, 0);
        // The end token is never planned, and the decode's alternating answers keep the run going
        // until the limit stops it.
        plan = {1};
        const std::size_t before = decode->predictionCount();
        const ChatterboxError budget = failureOf([&] { speak("a"); });  // [en] a . : S = 5, never held back
        EXPECT_EQ(budget.tokens(), c.steps) << c.conditioning;
        EXPECT_EQ(decode->predictionCount() - before, static_cast<std::size_t>(c.steps)) << c.conditioning;
    }
}

TEST_F(ChatterboxSynthesizer, GuidanceAndSeeds) {
    // cond favours 100 over 200 by 1; uncond favours 100 by 10: without guidance 100 wins, with 0.5 200.
    auto answer = [](const FeatureMap&) {
        std::vector<float> values(2 * 8194, 0.0f);
        // With guidance as cond + w * (cond - uncond) and w = 0.5, token 100 gets 5 + 0.5 * (5 -
        // 10) = 2.5 and token 200 gets 4 + 0.5 * (4 - 0) = 6. With w = 0 they keep 5 and 4.
        values[100] = 5, values[200] = 4, values[8194 + 100] = 10;
        return FeatureMap{{"logits", MultiArray::of<float>({2, 8194}, values)},
                          {"align_attn", MultiArray({3, 2, 1024}, ArrayDataType::float32)},
                          {"kv_k", MultiArray({8}, ArrayDataType::float32)},
                          {"kv_v", MultiArray({8}, ArrayDataType::float32)}};
    };
    plan = {0, kStop};
    for (const auto& [weight, expected] : {std::pair{0.0f, 100}, std::pair{0.5f, 200}}) {
        prefill->enqueueOutputs(answer({}));
        decode->enqueueError(std::make_exception_ptr(std::runtime_error("first token seen")));  // stop there
        // Temperature 0 picks the largest logit, so the expected token does not depend on the
        // seed.
        EXPECT_THROW((void)Synthesizer(models, kCache).synthesize("a", "en", weight, 0.0f, 1.0f, 0.0f, 1.0f, 3),
                     std::runtime_error);
        // The failed call is still recorded. Element 2 is the first half's speech marker column,
        // which holds the id of the token just drawn.
        EXPECT_EQ(decode->recordedInputs().back().at("inputs_embeds").value(2), expected) << weight;
    }

    // One seed, one output: the same noise and the same samples.
    plan = {20, 21, kStop};
    vocoder->setResponder([](const FeatureMap& in) {
        const MultiArray& noise = in.at("noise");
        std::vector<float> audio(1500);
        // Copies noise samples spread 997 apart into the audio, so a change of seed reaches the
        // result. The first 480 samples are silenced anyway; the later ones carry the difference.
        for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<float>(noise.value(static_cast<std::int64_t>(i * 997)));
        return FeatureMap{{"audio", MultiArray::of<float>({1500}, audio)}};
    });
    const auto first = speak("a", "fr", 0.5f, 9);
    const auto second = speak("a", "fr", 0.5f, 9);
    const auto other = speak("a", "fr", 0.5f, 10);
    EXPECT_EQ(first.samples, second.samples);
    EXPECT_NE(first.samples, other.samples);
    const auto flows = flow->recordedInputs();
    const auto vocoders = vocoder->recordedInputs();
    for (const char* name : {"z"}) {
        // Counted from the end, the last three records are `first`, `second` and `other`, so -3
        // and -2 are the two runs that share a seed.
        const MultiArray& a = flows[flows.size() - 3].at(name);
        const MultiArray& b = flows[flows.size() - 2].at(name);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.byteLength()));
    }
    for (const char* name : {"phase_vec", "noise"}) {
        const MultiArray& a = vocoders[vocoders.size() - 3].at(name);
        const MultiArray& b = vocoders[vocoders.size() - 2].at(name);
        EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.byteLength())) << name;
    }
}

TEST_F(ChatterboxSynthesizer, FlowAndVocoderWindows) {
    setVoice(34, 150);
    std::vector<int> speech(200, 9);
    SplitMix64 rng(4);
    const Synthesizer synthesizer(models, kCache);
    const MultiArray mel = synthesizer.runFlow(speech, rng);
    const FeatureMap in = flow->recordedInputs().back();
    int nonZero = 0;
    for (int i = 0; i < 500; ++i) nonZero += in.at("tokens").value(i) != 0;
    // 150 prompt tokens and 200 speech tokens, none of them 0.
    EXPECT_EQ(nonZero, 350);
    const MultiArray& z = in.at("z");
    for (int c : {0, 79}) {
        // 350 tokens make 700 frames. Checking the first and last channel shows that the noise
        // stops at frame 700 in each row, and not after some total number of values.
        EXPECT_NE(z.value(std::vector<std::int64_t>{0, c, 699}), 0.0) << c;
        EXPECT_EQ(z.value(std::vector<std::int64_t>{0, c, 700}), 0.0) << c;
    }
    // Prompt features are laid out frame first, channel second, the reverse of `z` and the mel.
    // The 150 prompt tokens fill frames 0 to 299.
    EXPECT_EQ(in.at("prompt_feat").value(std::vector<std::int64_t>{0, 299, 79}), 0.5);
    EXPECT_EQ(in.at("prompt_feat").value(std::vector<std::int64_t>{0, 300, 0}), 0.0);

    const auto samples = synthesizer.runVocoder(mel, 400, rng);
    EXPECT_EQ(samples.size(), 192000u);
    const FeatureMap last = vocoder->recordedInputs().back();
    const MultiArray& window = last.at("mel");
    // Channel 5 starts at 5 * 10000 + 300: the window skips the prompt's 300 frames, takes the 400
    // asked for and leaves the rest zero.
    EXPECT_EQ(window.value(std::vector<std::int64_t>{0, 5, 0}), 50300);
    EXPECT_EQ(window.value(std::vector<std::int64_t>{0, 5, 399}), 50699);
    EXPECT_EQ(window.value(std::vector<std::int64_t>{0, 5, 400}), 0);
    const MultiArray& phases = last.at("phase_vec");
    EXPECT_EQ(phases.value(0), 0.0);
    for (int h = 1; h < 9; ++h) EXPECT_LT(std::abs(phases.value(h)), 3.1415927) << h;

    setVoice(34, 0);
    (void)Synthesizer(models, kCache).runVocoder(mel, 10, rng);
    // Without a prompt nothing is skipped, so channel 1 starts at its frame 0, which holds 10000.
    EXPECT_EQ(vocoder->recordedInputs().back().at("mel").value(std::vector<std::int64_t>{0, 1, 0}), 10000);

    // Short outputs are used as they come: 300 samples are all silence; of 700, 480 on are faded.
    for (std::size_t count : {300u, 700u}) {
        vocoderSamples = count;
        const auto shortAudio = synthesizer.runVocoder(mel, 400, rng);
        ASSERT_EQ(shortAudio.size(), count);
        EXPECT_EQ(shortAudio[299], 0.0f);
        if (count == 700) {
            EXPECT_EQ(shortAudio[480], 0.0f);
            EXPECT_GT(shortAudio[699], 0.0f);
            // 700 samples end before the fade does at 960, so the last gain lies strictly between
            // 0 and 1.
            EXPECT_LT(shortAudio[699], 1.0f);
        }
    }
}

TEST_F(ChatterboxSynthesizer, RefusesShortOutputs) {
    // One real token before the end, so that the last case gets past the decode loop to the flow.
    plan = {20, kStop};
    // Each queued answer replaces one prefill call, so every `speak` below meets its own fault and
    // the final one gets the normal prefill again.
    prefill->enqueueOutputs({{"logits", MultiArray({2 * 8194 - 1}, ArrayDataType::float32)},
                             {"align_attn", MultiArray({3, 2, 1024}, ArrayDataType::float32)},
                             {"kv_k", MultiArray({8}, ArrayDataType::float32)},
                             {"kv_v", MultiArray({8}, ArrayDataType::float32)}});
    EXPECT_EQ(std::string(failureOf([&] { speak("a"); }).what()),
              "Chatterbox synthesis failed: prefill output 'logits' holds 16387 values, 16388 needed");
    prefill->enqueueOutputs({{"logits", logitsFor(20)},
                             {"align_attn", MultiArray({3, 2, 1024}, ArrayDataType::float32)},
                             {"kv_k", MultiArray({7}, ArrayDataType::float32)},
                             {"kv_v", MultiArray({8}, ArrayDataType::float32)}});
    EXPECT_EQ(std::string(failureOf([&] { speak("a"); }).what()),
              "Chatterbox synthesis failed: key cache holds 7 values, 2 layers of 4 need 8");
    prefill->enqueueOutputs({{"logits", logitsFor(20)}});
    EXPECT_EQ(std::string(failureOf([&] { speak("a"); }).what()), "Chatterbox synthesis failed: prefill outputs missing");
    // 80 * 999 = 79920. The message counts values and does not mention the shape.
    flow->enqueueOutputs({{"mel", MultiArray({80, 999}, ArrayDataType::float32)}});
    EXPECT_EQ(std::string(failureOf([&] { speak("a"); }).what()),
              "Chatterbox synthesis failed: flow output 'mel' holds 79920 values, 80000 needed");
}

}  // namespace

namespace {

using DuzudAdeve::ChatterboxManager;
using DuzudAdeve::ChatterboxManagerInternals;

// The manager over the scripted chain: on-demand loading, one silent second initialize, the timing line.
TEST_F(ChatterboxSynthesizer, ManagerLoadsOnceAndLogsEachSynthesis) {
    ChatterboxManager manager;
    std::vector<std::string> lines;
    ChatterboxManagerInternals::setLogger(manager, DuzudAdeve::AppLogger("ChatterboxManager").withSink(
                                                       [&](auto, std::string_view line) { lines.emplace_back(line); }));
    int loads = 0;
    ChatterboxManagerInternals::setLoader(manager, [&](const auto&, std::stop_token) {
        // Only the first load fails; the second returns the fixture's scripted models.
        if (++loads == 1) throw std::runtime_error("hub unreachable");
        return models;
    }, kCache);
    // A failed on-demand load gives the load's own error, and the manager stays without models.
    try {
        (void)manager.synthesize("a");
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "hub unreachable");
    }
    // The failed load leaves nothing behind, so the next synthesis calls the loader again.
    EXPECT_FALSE(ChatterboxManagerInternals::models(manager));

    plan = {20, 21, kStop};
    // This path does not go through `speak`, so the decode counter is reset by hand.
    step = 0;
    const auto audio = manager.synthesize("a", "EN");
    EXPECT_EQ(audio.sampleRate, 24000);
    // Two tokens of two frames, 4 * 480 = 1920 samples, which at 24000 a second is the 0.08s of
    // the log line.
    EXPECT_EQ(audio.samples.size(), 4u * 480);
    // The failed load wrote no line: these two are the successful load and the synthesis.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Chatterbox Multilingual models ready");
    EXPECT_TRUE(lines[1].starts_with("Synthesized 0.08s (2 tokens): prefill ")) << lines[1];
    // With the models already present this neither calls the loader nor logs.
    manager.initialize();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(lines.size(), 2u);

    Synthesizer::Result result;
    result.samples.resize(192000);
    result.tokenCount = 200;
    result.prefillSeconds = 0.0859;
    result.decodeSeconds = 4.92;
    result.decodeSteps = 200;
    result.flowSeconds = 0.3101;
    result.vocoderSeconds = 0.1409;
    // Milliseconds are cut off, not rounded: 85.9 prints as 85 and 140.9 as 140. The decode time
    // is an average, 4.92 s over 200 steps = 24.6 ms.
    EXPECT_EQ(ChatterboxManagerInternals::timingLine(result),
              "Synthesized 8.00s (200 tokens): prefill 85ms, decode 24.6ms/token, flow 310ms, vocoder 140ms");
    // With no steps the whole decode time is divided by 1, so the line shows 4920.0 and not an
    // infinity.
    result.decodeSteps = 0;
    EXPECT_TRUE(ChatterboxManagerInternals::timingLine(result).find("decode 4920.0ms/token") != std::string::npos);
}

}  // namespace
