// The Chatterbox Nano engine's rules: its byte-level tokenizer on small files, the capacity and budget,
// the sampler's stages, the synthesis chain on scripted models and the manager over it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoCapacityName.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoConstants.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/BytePairMerge.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoManagerInternals.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoSynthesizer.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/neural/testing/ScriptedModel.h"

// Named, not anonymous: the file shares a unity unit with the multilingual engine's tests.
namespace chatterbox_nano_tests {

using DuzudAdeve::ChatterboxError;
using DuzudAdeve::ChatterboxNanoModels;
using DuzudAdeve::ChatterboxNanoOutputCapacity;
using DuzudAdeve::ChatterboxNanoTokenizer;
using DuzudAdeve::ChatterboxTable;
using DuzudAdeve::SplitMix64;
using NanoSynthesizer = DuzudAdeve::ChatterboxNanoSynthesizer;
using Tables = DuzudAdeve::ChatterboxTables;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;

constexpr float kOff = -std::numeric_limits<float>::infinity();
const std::string kG = "\u0120";  // the space's byte character

// Tokenizer files written to a scratch folder: the byte characters of ASCII letters, "." and the space
// as single symbols, a few merges, an added token.
struct TokenizerFiles {
    platform::testing::ScratchFolder scratch{"nano-tokenizer"};
    nlohmann::json vocab = nlohmann::json::object();
    std::string merges = "#version: 0.2\n";
    nlohmann::json added = {{"<tag>", 200}};

    TokenizerFiles() {
        int id = 1;
        for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = id++;
        for (char c = 'A'; c <= 'Z'; ++c) vocab[std::string(1, c)] = id++;
        for (const char* s : {".", "'", ",", "!"}) vocab[s] = id++;
        vocab[kG] = id++;
    }
    void merge(const std::string& left, const std::string& right) {
        merges += left + " " + right + "\n";
        if (!vocab.contains(left + right)) vocab[left + right] = static_cast<int>(vocab.size()) + 1;
    }
    ChatterboxNanoTokenizer make() {
        std::ofstream(scratch / "vocab.json") << vocab.dump();
        std::ofstream(scratch / "merges.txt") << merges;
        std::ofstream(scratch / "added_tokens.json") << added.dump();
        return ChatterboxNanoTokenizer(scratch / "vocab.json", scratch / "merges.txt", scratch / "added_tokens.json");
    }
    int id(const std::string& symbol) const { return vocab.at(symbol).get<int>(); }
};

TEST(ChatterboxNanoTokenizer, SplitsPiecesAndMergesTheirBytes) {
    TokenizerFiles files;
    files.merge("H", "e");
    files.merge("He", "l");
    files.merge(kG, "w");
    files.merge(kG + "w", "o");
    const ChatterboxNanoTokenizer tokenizer = files.make();
    // "Hello" and " world": the space is the first symbol of the second piece, merged with the letters.
    EXPECT_EQ(tokenizer.encode("Hello world"),
              (std::vector<int>{files.id("Hel"), files.id("l"), files.id("o"), files.id(kG + "wo"), files.id("r"),
                                files.id("l"), files.id("d")}));
    struct Case {
        const char* text;
        std::vector<std::string> symbols;
    };
    for (const Case& c : {Case{"it's", {"i", "t", "'", "s"}},              // "it" and "'s"
                          Case{"a  b", {"a", kG, kG, "b"}},                // "a", " " and " b"
                          Case{"x<tag>y", {"x", "<tag>", "y"}},            // the added token at any position
                          Case{"a\u00e9b", {"a", "b"}},                    // bytes outside the vocabulary give nothing
                          Case{"", {}}}) {
        std::vector<int> expected;
        for (const auto& s : c.symbols) expected.push_back(s == "<tag>" ? 200 : files.id(s));
        EXPECT_EQ(tokenizer.encode(c.text), expected) << c.text;
    }
    // Special-token text is not special unless it is an added token.
    EXPECT_EQ(tokenizer.encode("<b>").size(), 1u);  // only "b": "<" and ">" are not in the vocabulary
}

TEST(ChatterboxNanoTokenizer, ByteCharactersFollowTheByteLevelTable) {
    const auto& table = DuzudAdeve::byteLevelCharacters();
    EXPECT_EQ(table[' '], "\u0120");
    EXPECT_EQ(table['\n'], "\u010A");
    EXPECT_EQ(table[0], "\u0100");
    EXPECT_EQ(table['A'], "A");
    EXPECT_EQ(table[173], "\u0143");
    EXPECT_EQ(table[174], "\u00AE");
    EXPECT_EQ(table[255], "\u00FF");
}

TEST(ChatterboxNanoTokenizer, RefusesMalformedFilesAndIdsOutsideTheTable) {
    TokenizerFiles files;
    const ChatterboxNanoTokenizer tokenizer = files.make();
    EXPECT_NO_THROW(tokenizer.validate(201));
    try {
        tokenizer.validate(200);  // the added token's id equals the row count
        ADD_FAILURE();
    } catch (const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::malformedAsset);
        EXPECT_EQ(e.text(), "added-token id 200 for '<tag>' outside 0..<200");
    }
    struct Case {
        std::string vocab, added, message;
    };
    for (const Case& c : {Case{"[1, 2]", "{}", "vocab.json: not an object"},
                          Case{R"({"a": "one"})", "{}", "vocab.json: non-integer id for 'a'"},
                          Case{R"({"a": 1})", R"({"<x>": 1.5})", "added_tokens.json: non-integer id for '<x>'"}}) {
        std::ofstream(files.scratch / "vocab.json", std::ios::trunc) << c.vocab;
        std::ofstream(files.scratch / "added_tokens.json", std::ios::trunc) << c.added;
        try {
            ChatterboxNanoTokenizer(files.scratch / "vocab.json", files.scratch / "merges.txt",
                                    files.scratch / "added_tokens.json");
            ADD_FAILURE() << c.message;
        } catch (const ChatterboxError& e) {
            EXPECT_EQ(e.text(), c.message);
        }
    }
}

TEST(ChatterboxNanoTokenizer, PuncNormTidiesFewerMarksThanTheMultilingualEngine) {
    const std::pair<const char*, const char*> cases[] = {
        {"hello... world", "Hello... world."},
        {"a; b", "A; b."},
        {"   ", ""},
        {"", "You need to add some text for me to talk."},
        {"Done!", "Done!"},
        {"Done\u3002", "Done\u3002."},
        {"wait \u2014 \u201Cyes\u201D:  it\u2019s\u2026", "Wait - \"yes\", it's,"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ChatterboxNanoTokenizer::puncNorm(text), expected) << text;
}

TEST(ChatterboxNanoOutputCapacity, NamesBucketsAndBudgets) {
    using DuzudAdeve::fromRawValue;
    EXPECT_EQ(fromRawValue<ChatterboxNanoOutputCapacity>(std::string("extended")), ChatterboxNanoOutputCapacity::extended);
    for (const char* raw : {"Extended", " extended", ""}) {
        EXPECT_FALSE(fromRawValue<ChatterboxNanoOutputCapacity>(std::string(raw))) << raw;
        EXPECT_THROW(DuzudAdeve::ChatterboxNanoCapacityName{raw}.validate(), ChatterboxError) << raw;
    }
    constexpr auto standard = ChatterboxNanoOutputCapacity::standard;
    constexpr auto extended = ChatterboxNanoOutputCapacity::extended;
    EXPECT_EQ(DuzudAdeve::generationBudget(standard, 150), 347);
    EXPECT_EQ(DuzudAdeve::generationBudget(extended, 150), 847);
    EXPECT_EQ(DuzudAdeve::generationBudget(standard, 497), 0);
    EXPECT_EQ(DuzudAdeve::generationBudget(standard, 900), 0);
    for (auto capacity : {standard, extended}) {
        EXPECT_EQ(DuzudAdeve::melFrameBucket(capacity), 2 * DuzudAdeve::flowTokenBucket(capacity));
    }
    // The front door: found by its written name, its variant the capacity's name.
    EXPECT_EQ(DuzudAdeve::synthesizerBackend("chatterbox-nano"), DuzudAdeve::TtsBackend::chatterboxNano);
    EXPECT_EQ(DuzudAdeve::synthesizerName(DuzudAdeve::TtsBackend::chatterboxNano), "chatterboxnano");
    EXPECT_NE(DuzudAdeve::makeSynthesizer({DuzudAdeve::TtsBackend::chatterboxNano, "extended", std::nullopt, {}}), nullptr);
    EXPECT_THROW(DuzudAdeve::makeSynthesizer({DuzudAdeve::TtsBackend::chatterboxNano, "Extended", std::nullopt, {}}),
                 ChatterboxError);
}

// One draw of the sampler with the stages' values.
int draw(std::vector<float>& logits, std::uint64_t seed, float temperature = 1, int topK = 0, float topP = 1,
         float penalty = 1, const std::vector<int>& generated = {}) {
    SplitMix64 rng(seed);
    const int token = NanoSynthesizer::sample(logits, generated, temperature, topK, topP, penalty, rng);
    SplitMix64 once(seed);
    once.next();
    EXPECT_EQ(rng.state(), once.state()) << "exactly one draw per call";
    return token;
}

TEST(ChatterboxNanoSynthesizer, SamplerStagesInOrder) {
    // With every stage off the draw follows the softmax: ids walked in order against P u.
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        std::vector<float> logits{0.0f, std::log(3.0f)};
        SplitMix64 rng(seed);
        const float u = static_cast<float>(rng.nextUnit());
        EXPECT_EQ(draw(logits, seed), 4.0f * u - 1.0f <= 0 ? 0 : 1) << seed;
    }
    // Top-k keeps every score equal to the k-th largest.
    std::vector<float> tied{1, 2, 2, 3};
    draw(tied, 1, 1, 2);
    EXPECT_EQ(tied, (std::vector<float>{kOff, 2, 2, 3}));
    // A top-k of 0 or of at least the count, a top-p of 1 and a penalty of 1 leave the scores alone;
    // a temperature of 0 or below is not greedy.
    for (int topK : {0, 4, 9}) {
        std::vector<float> scores{1, 2, 2, 3};
        draw(scores, 1, 0, topK);
        EXPECT_EQ(scores, (std::vector<float>{1, 2, 2, 3})) << topK;
    }
    // Temperature scales before top-p: at 0.5 the top token alone holds 0.98 of the mass.
    std::vector<float> scaled{2, 0, 0};
    draw(scaled, 1, 0.5f, 0, 0.9f);
    EXPECT_EQ(scaled, (std::vector<float>{4, kOff, kOff}));
    // Top-p ties go to the lower id; the token reaching the mass is the last kept (0.46 of it here).
    std::vector<float> nucleus{1, 3, 3, 0};
    draw(nucleus, 1, 1, 0, 0.4f);
    EXPECT_EQ(nucleus, (std::vector<float>{kOff, 3, kOff, kOff}));
    // The top token alone reaching top-p is drawn whatever the penalty.
    for (std::uint64_t seed = 1; seed <= 10; ++seed) {
        std::vector<float> lone{10, 0, 0};
        EXPECT_EQ(draw(lone, seed, 1, 0, 0.9f, 50.0f, {0, 0}), 0);
    }
    // The penalty comes after the filters: it lowers allowed tokens (negative ones further down) and
    // never brings back a removed one.
    std::vector<float> penalised{-2, 4, 1, -3};
    draw(penalised, 1, 1, 3, 1, 2.0f, {0, 1, 1, 3, 7000});
    EXPECT_EQ(penalised, (std::vector<float>{-4, 2, 1, kOff}));
    // Nothing admissible: id 0.
    std::vector<float> none{kOff, std::nanf("")};
    EXPECT_EQ(draw(none, 3), 0);
}

constexpr int kStart = 6561;
constexpr int kStop = 6562;
const NanoSynthesizer::CacheShape kCache{2, 4};

// A table of 768 columns whose row r holds offset + r in column `marker`.
ChatterboxTable markedTable(std::int64_t rows, int marker, float offset = 0) {
    ChatterboxTable table{rows, 768, std::vector<float>(static_cast<std::size_t>(rows) * 768, 0.0f)};
    for (std::int64_t r = 0; r < rows; ++r) table.values[static_cast<std::size_t>(r * 768 + marker)] = offset + r;
    return table;
}

MultiArray logitsFor(int token) {
    static std::map<int, MultiArray> made;
    auto found = made.find(token);
    if (found != made.end()) return found->second;
    std::vector<float> values(6563, 0.0f);
    values[static_cast<std::size_t>(token)] = 60.0f;
    return made.emplace(token, MultiArray::of<float>({1, 6563}, std::move(values))).first->second;
}

// The scripted chain: single-letter tokens, tables marking their rows, a voice of C rows and P prompt
// tokens, a prefill and decode answering the planned tokens in order, a flow and a vocoder of ones.
class ChatterboxNanoChain : public ::testing::Test {
protected:
    TokenizerFiles files;
    ChatterboxNanoModels models;
    std::shared_ptr<ScriptedModel> prefill, decode, flow, vocoder;
    std::vector<int> plan;  // the tokens the model asks for, the prefill's first
    std::size_t step = 0;
    int logitCount = 6563;

    void SetUp() override {
        models.tokenizer = std::make_shared<ChatterboxNanoTokenizer>(files.make());
        auto tables = std::make_shared<Tables::Nano>();
        tables->textEmb = markedTable(300, 0);
        tables->speechEmb = markedTable(6563, 1);
        models.tables = tables;
        setVoice(34, 150);
        prefill = std::make_shared<ScriptedModel>("Prefill");
        prefill->setResponder([this](const FeatureMap&) {
            std::vector<float> keys(8), values(8);
            for (int i = 0; i < 8; ++i) keys[i] = static_cast<float>(i), values[i] = -static_cast<float>(i);
            MultiArray logits = logitCount == 6563 ? logitsFor(plan.at(0))
                                                   : MultiArray({1, logitCount}, ArrayDataType::float32);
            return FeatureMap{{"logits", logits},
                              {"kv_k", MultiArray::of<float>({2, 4}, keys)},
                              {"kv_v", MultiArray::of<float>({2, 4}, values)}};
        });
        platform::ModelDescription decodeShape;
        decodeShape.inputs = {{"inputs_embeds", ArrayDataType::float32, {1, 1, 768}}, {"cur_len", ArrayDataType::int32, {1}}};
        for (const char* name : {"kv_k_0", "kv_v_0", "kv_k_1", "kv_v_1"}) {
            decodeShape.inputs.push_back({name, ArrayDataType::float16, {4}});
            decodeShape.outputs.push_back({std::string(name) + "_out", ArrayDataType::float16, {4}});
        }
        decode = std::make_shared<ScriptedModel>("Decode", decodeShape);
        decode->setResponder([this](const FeatureMap& in) {
            seenState.push_back(in.at("kv_k_1").value(0) + 10 * in.at("kv_v_0").value(3));
            const std::size_t call = ++step;
            return FeatureMap{{"logits", logitsFor(call < plan.size() ? plan[call] : kStart)}};
        });
        flow = std::make_shared<ScriptedModel>("Flow");
        flow->setResponder([](const FeatureMap& in) {
            const auto frames = in.at("z").shape()[2];
            return FeatureMap{{"mel", MultiArray({1, 80, frames}, ArrayDataType::float32)}};
        });
        vocoder = std::make_shared<ScriptedModel>("Vocoder");
        vocoder->setResponder([](const FeatureMap& in) {
            const auto samples = in.at("noise").shape()[2];
            return FeatureMap{{"audio", MultiArray::of<float>({1, samples}, std::vector<float>(static_cast<std::size_t>(samples), 1.0f))}};
        });
        models.prefill = prefill;
        models.decode = decode;
        models.flow = flow;
        models.vocoder = vocoder;
    }

    void setVoice(int conditioning, int promptTokens) {
        auto voice = std::make_shared<Tables::Voice>();
        voice->condEmb = markedTable(conditioning, 2, 1000);
        voice->promptTokens.assign(static_cast<std::size_t>(promptTokens), 3);
        voice->promptFeat = {2 * promptTokens, 80, std::vector<float>(static_cast<std::size_t>(promptTokens) * 160, 0.5f)};
        voice->embedding.assign(192, 0.25f);
        models.voice = voice;
    }

    NanoSynthesizer::Result speak(const std::string& text, std::uint64_t seed = 1) {
        step = 0;
        return NanoSynthesizer(models, kCache).synthesize(text, 0.8f, 1000, 0.95f, 1.2f, seed);
    }

    template <class Check>
    void expectError(const std::string& text, Check check) {
        try {
            (void)speak(text);
            ADD_FAILURE() << text;
        } catch (const ChatterboxError& e) {
            check(e);
        }
    }

    std::vector<double> seenState;
};

TEST_F(ChatterboxNanoChain, PromptLayoutAndTheTokenLoop) {
    plan = {20, kStart, 21, 20, kStop};
    const auto result = speak("ab");
    // The prompt: 34 conditioning rows, "A", "b", "." and the start row; L = 38.
    const FeatureMap prompt = prefill->recordedInputs().at(0);
    EXPECT_EQ(prompt.at("input_len").value(0), 38);
    const MultiArray& embeds = prompt.at("inputs_embeds");
    EXPECT_EQ(embeds.value(33 * 768 + 2), 1033);                  // the last conditioning row
    EXPECT_EQ(embeds.value(34 * 768 + 0), files.id("A"));         // text ids in column 0
    EXPECT_EQ(embeds.value(36 * 768 + 0), files.id("."));
    EXPECT_EQ(embeds.value(37 * 768 + 1), kStart);                // the start token's speech row
    EXPECT_EQ(embeds.value(38 * 768 + 1), 0);                     // zero beyond the prompt
    // Each drawn token is fed back at L + k; 6561 is fed but never spoken.
    const auto steps = decode->recordedInputs();
    ASSERT_EQ(steps.size(), 4u);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        EXPECT_EQ(steps[k].at("cur_len").value(0), 38 + static_cast<int>(k));
        EXPECT_EQ(steps[k].at("inputs_embeds").value(1), plan[k]);
    }
    EXPECT_EQ(seenState.front(), 4 + 10 * -3);  // the caches seeded layer by layer
    EXPECT_EQ(result.decodeSteps, 5);
    EXPECT_EQ(result.tokenCount, 3 + 3);  // 20, 21, 20 and the three silence tokens
    const FeatureMap flowIn = flow->recordedInputs().at(0);
    EXPECT_EQ(flowIn.at("token_len").value(0), 150 + 6);
    EXPECT_EQ(flowIn.at("prompt_len").value(0), 150);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flowIn.at("tokens").value(150 + i), (std::vector<int>{20, 21, 20, 4299, 4299, 4299}[i]));
    EXPECT_EQ(flowIn.at("tokens").shape(), (std::vector<std::int64_t>{1, 500}));
    // 960 samples a token: the first 480 silent, the next 480 fading in, 959 at full scale.
    ASSERT_EQ(result.samples.size(), 960u * 6);
    for (int i = 0; i <= 480; ++i) ASSERT_EQ(result.samples[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_GT(result.samples[700], 0.0f);
    EXPECT_LT(result.samples[700], 1.0f);
    EXPECT_EQ(result.samples[959], 1.0f);
}

TEST_F(ChatterboxNanoChain, PromptLimitAndEmptyText) {
    plan = {20, kStop};
    // 475 letters become 476 ids with the ".": 34 + 476 + 1 = 511 positions, one short of the limit.
    EXPECT_NO_THROW(speak(std::string(476, 'a')));   // 477 ids: exactly 512 positions
    expectError(std::string(477, 'a'), [](const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::textTooLong);
        EXPECT_EQ(e.tokens(), 478);
        EXPECT_EQ(e.max(), 477);
    });
    // An empty text is spoken as the sentence put in its place.
    (void)speak("");
    const auto ids = models.tokenizer->encode("You need to add some text for me to talk.");
    EXPECT_EQ(prefill->recordedInputs().back().at("input_len").value(0), 34 + static_cast<int>(ids.size()) + 1);
}

TEST_F(ChatterboxNanoChain, GenerationEndsAndFailsByTheRules) {
    // A first draw of the end token: no decode request at all.
    plan = {kStop};
    expectError("a", [](const ChatterboxError& e) { EXPECT_EQ(e.text(), "no speech tokens generated"); });
    EXPECT_EQ(decode->predictionCount(), 0u);

    // A voice of 497 prompt tokens leaves no budget: the first speech token is one too many.
    setVoice(34, 497);
    plan = {20, kStop};
    expectError("a", [](const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::generationTooLong);
        EXPECT_EQ(e.tokens(), 1);
        EXPECT_EQ(e.max(), 0);
    });

    // The step limit ends quietly with what was drawn: one speech token, then only start tokens.
    setVoice(34, 150);
    plan = {20};
    const auto result = speak("a");
    EXPECT_EQ(result.decodeSteps, 1000);
    EXPECT_EQ(result.tokenCount, 4);

    // Outputs smaller than the counts the reads take are refused naming them.
    logitCount = 6562;
    expectError("a", [](const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::processingFailed);
        EXPECT_NE(e.text().find("prefill output 'logits' holds 6562 values, 6563 needed"), std::string::npos) << e.text();
    });
}

TEST_F(ChatterboxNanoChain, OneSeedOneNoiseAndTheExtendedBuckets) {
    plan = {20, 21, kStop};
    const auto first = speak("a", 7);
    const auto again = speak("a", 7);
    EXPECT_EQ(first.samples, again.samples);
    const auto flows = flow->recordedInputs();
    EXPECT_EQ(flows[0].at("z").value(0), flows[1].at("z").value(0));
    (void)speak("a", 8);
    EXPECT_NE(flow->recordedInputs().back().at("z").value(0), flows[0].at("z").value(0));
    // Noise only in the first 2 N frames of each row.
    EXPECT_EQ(flows[0].at("z").value(2 * 155), 0.0f);
    EXPECT_NE(flows[0].at("z").value(2 * 155 - 1), 0.0f);

    models.capacity = ChatterboxNanoOutputCapacity::extended;
    (void)speak("a");
    EXPECT_EQ(flow->recordedInputs().back().at("tokens").shape(), (std::vector<std::int64_t>{1, 1000}));
    EXPECT_EQ(vocoder->recordedInputs().back().at("noise").shape(), (std::vector<std::int64_t>{1, 9, 960000}));
}

TEST_F(ChatterboxNanoChain, ManagerLoadsOnceAndLogsEachSynthesis) {
    DuzudAdeve::ChatterboxNanoManager manager(ChatterboxNanoOutputCapacity::extended);
    using Internals = DuzudAdeve::ChatterboxNanoManagerInternals;
    std::vector<std::string> lines;
    Internals::setLogger(manager, DuzudAdeve::AppLogger("ChatterboxNanoManager").withSink(
                                      [&](auto, std::string_view line) { lines.emplace_back(line); }));
    int loads = 0;
    Internals::setLoader(manager, [&](const auto&, std::stop_token) {
        if (++loads == 1) throw std::runtime_error("hub unreachable");
        return models;
    }, kCache);
    EXPECT_THROW((void)manager.synthesize("a"), std::runtime_error);
    EXPECT_FALSE(Internals::models(manager));

    plan = {20, 21, kStop};
    step = 0;
    const auto audio = manager.synthesize("a", 0.8f, 1000, 0.95f, 1.2f, 3);
    EXPECT_EQ(audio.sampleRate, 24000);
    EXPECT_EQ(audio.samples.size(), 5u * 960);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Chatterbox Nano models ready (extended capacity)");
    EXPECT_TRUE(lines[1].starts_with("Synthesized 0.20s (5 tokens): prefill ")) << lines[1];
    EXPECT_EQ(audio.timing, lines[1]);
    manager.initialize();
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(lines.size(), 2u);
    // A synthesis failure leaves the models loaded.
    plan = {kStop};
    step = 0;
    EXPECT_THROW((void)manager.synthesize("a"), ChatterboxError);
    EXPECT_TRUE(Internals::models(manager));
}

}  // namespace chatterbox_nano_tests
