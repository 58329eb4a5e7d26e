// The NeuTTS engine's rules: its tokenizer on small tokenizer.json files, the prompt, the top-k sampler,
// the synthesis loop on scripted models and the manager over it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsError.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsVoice.h"
#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/src/TTS/BytePairMerge.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsManagerInternals.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsPrompt.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace {

using namespace DuzudAdeve;
using NeuTtsPrompt::PromptError;
using NeuTtsPrompt::SpeakerReference;
using platform::ArrayDataType;
using platform::FeatureMap;
using platform::MultiArray;
using platform::ScriptedModel;

// U+0120 is the character that byte-level BPE vocabularies use for the space byte, so a space in a
// text is looked up under this symbol.
const std::string kG = "\u0120";
// The id ranges must not overlap: the 94 printable characters take 1 to 94, the space symbol 95,
// the special tokens 100 to 104, and speech code c is 200 + c. With 300 codes the last id is 499,
// hence a vocabulary of 500.
constexpr int kStart = 100, kTextEnd = 101, kSpeechStart = 102, kEnd = 103, kHappy = 104, kBase = 200;
constexpr int kVocabulary = 500;

// A tokenizer.json: single byte characters for ASCII letters, digits, punctuation and the space, the
// special tokens as added tokens, 300 speech tokens from id 200.
struct TokenizerJson {
    // Tests edit this tree before calling make(), which writes whatever it holds at that moment.
    nlohmann::json root;

    TokenizerJson() {
        nlohmann::json vocab = nlohmann::json::object();
        int id = 1;
        // Ids follow the character codes from '!' as 1, so 'H' (72) becomes 40. Merges start out
        // empty, which leaves one id per character until a test adds some.
        for (int c = 33; c < 127; ++c) vocab[std::string(1, static_cast<char>(c))] = id++;
        vocab[kG] = id++;
        nlohmann::json added = nlohmann::json::array();
        const std::pair<const char*, int> specials[] = {
            {"<|TEXT_PROMPT_START|>", kStart}, {"<|TEXT_PROMPT_END|>", kTextEnd},
            {"<|SPEECH_GENERATION_START|>", kSpeechStart}, {"<|SPEECH_GENERATION_END|>", kEnd}, {"<|HAPPY|>", kHappy}};
        for (const auto& [content, token] : specials) added.push_back({{"content", content}, {"id", token}});
        for (int code = 0; code < 300; ++code) added.push_back({{"content", "<|speech_" + std::to_string(code) + "|>"}, {"id", kBase + code}});
        root = {{"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}, {"added_tokens", added}};
    }
    // The symbol must be in the vocabulary: on a const json object, operator[] has no fallback for
    // an absent key.
    int id(const std::string& symbol) const { return root["model"]["vocab"][symbol].get<int>(); }
    // Each call overwrites the same tokenizer.json. The temporary stream closes at the end of its
    // statement, so the whole file is on disk when the tokenizer reads it.
    NeuTtsBpeTokenizer make(const platform::testing::ScratchFolder& scratch) const {
        std::ofstream(scratch / "tokenizer.json", std::ios::trunc) << root.dump();
        return NeuTtsBpeTokenizer(scratch / "tokenizer.json");
    }
};

TEST(NeuTtsBpeTokenizer, SplitsMergesAndLooksUpTokens) {
    platform::testing::ScratchFolder scratch{"neutts-tokenizer"};
    TokenizerJson json;
    // The same ranks whether a merge is written as text or as a pair.
    json.root["model"]["merges"] = {"h i", nlohmann::json::array({kG, "t"})};
    json.root["model"]["vocab"]["hi"] = 300;
    json.root["model"]["vocab"][kG + "t"] = 301;
    json.root["model"]["vocab"]["<|TEXT_PROMPT_END|>"] = 7;  // the added token's id wins
    const NeuTtsBpeTokenizer tokenizer = json.make(scratch);
    // "hi" merges into 300. The space goes with the next word, where the space symbol and "t"
    // merge into 301, and "o" has no merge left and keeps its own id.
    EXPECT_EQ(tokenizer.encode("hi to"), (std::vector<int>{300, 301, json.id("o")}));
    EXPECT_EQ(tokenizer.encode(""), std::vector<int>{});
    EXPECT_EQ(tokenizer.tokenId("<|TEXT_PROMPT_END|>"), kTextEnd);
    EXPECT_EQ(tokenizer.tokenId("hi"), 300);
    EXPECT_FALSE(tokenizer.tokenId("<|NOPE|>"));
    // Special-token text inside a text is split like any other.
    EXPECT_EQ(tokenizer.encode("<|HAPPY|>").size(), 9u);

    // A pattern from the second member of a sequence; text it does not match gives nothing.
    json.root["pre_tokenizer"] = {{"type", "Sequence"},
                                  {"pretokenizers", {{{"type", "ByteLevel"}}, {{"type", "Split"}, {"pattern", {{"Regex", "[0-9]+"}}}}}}};
    json.root.erase("added_tokens");  // and none at all
    const NeuTtsBpeTokenizer digits = json.make(scratch);
    EXPECT_EQ(digits.encode("abc"), std::vector<int>{});
    // The pattern picks out what is kept: "a12" yields the piece "12", the "a" is dropped, and
    // with no merge for "1 2" the piece falls into two digits.
    EXPECT_EQ(digits.encode("a12"), (std::vector<int>{json.id("1"), json.id("2")}));
    // With the added tokens gone, the entry 7 that was put into the vocabulary earlier is the one
    // found.
    EXPECT_EQ(digits.tokenId("<|TEXT_PROMPT_END|>"), 7);

    struct Case {
        std::string file, message;
    };
    // The checks run in the order root, model.vocab, model.merges. The second case has merges and
    // no vocab, the third the reverse, so each message can come from one cause.
    for (const Case& c : {Case{"[1]", "Malformed tokenizer.json: root is not an object"},
                          Case{R"({"model": {"merges": []}})", "Malformed tokenizer.json: missing model.vocab"},
                          Case{R"({"model": {"vocab": {"a": 1}}})", "Malformed tokenizer.json: missing model.merges"}}) {
        std::ofstream(scratch / "tokenizer.json", std::ios::trunc) << c.file;
        try {
            NeuTtsBpeTokenizer broken(scratch / "tokenizer.json");
            ADD_FAILURE() << c.message;
        } catch (const NeuTtsTokenizerError& e) {
            EXPECT_STREQ(e.what(), c.message.c_str());
        }
    }
}

class NeuTtsPromptTest : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"neutts-prompt"};
    TokenizerJson json;
    // Members are initialised in declaration order, and this one reads json and writes into
    // scratch, so it has to stay below both.
    NeuTtsBpeTokenizer tokenizer = json.make(scratch);
    // Codes 0 and 299 are the two ends of the small vocabulary's speech range.
    SpeakerReference reference{{0, 5, 299}, "Hi"};

    // The expected ids are one per character, which holds as long as the tokenizer has no merges.
    std::vector<int> letters(const std::string& text) const {
        std::vector<int> ids;
        for (char c : text) ids.push_back(c == ' ' ? json.id(kG) : json.id(std::string(1, c)));
        return ids;
    }
    static std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }
};

TEST_F(NeuTtsPromptTest, LaysOutTextEmotionAndReferenceCodes) {
    const std::vector<int> tail{kTextEnd, kSpeechStart, kBase + 0, kBase + 5, kBase + 299};
    EXPECT_EQ(NeuTtsPrompt::buildIds(tokenizer, "Go", reference, "neutral"),
              joined({{kStart}, letters("Hi Go"), tail}));
    // An emotion token takes the place of the space between transcript and text: "Hi", the token,
    // "Go". The neutral prompt joins them as "Hi Go" and has no emotion token.
    EXPECT_EQ(NeuTtsPrompt::buildIds(tokenizer, "Go", reference, "happy"),
              joined({{kStart}, letters("Hi"), {kHappy}, letters("Go"), tail}));
    // Curly quotes straightened and full-width letters folded, in the text and the transcript.
    EXPECT_EQ(NeuTtsPrompt::buildIds(tokenizer, "\u2018A\u2019 \u201C\uFF22\u201D", reference, "neutral"),
              joined({{kStart}, letters("Hi 'A' \"B\""), tail}));
    // An empty text still leaves the joining space after the transcript, which later length sums
    // count as a token.
    EXPECT_EQ(NeuTtsPrompt::buildIds(tokenizer, "", reference, "neutral"), joined({{kStart}, letters("Hi "), tail}));
    EXPECT_EQ(NeuTtsPrompt::buildIds(tokenizer, "Go", {{}, "Hi"}, "neutral").back(), kSpeechStart);

    // Emotion names are matched with their case, so even the upper-case spelling used inside the
    // token is refused.
    for (const char* name : {"Happy", "HAPPY"}) {
        try {
            (void)NeuTtsPrompt::buildIds(tokenizer, "Go", reference, name);
            ADD_FAILURE() << name;
        } catch (const PromptError& e) {
            EXPECT_EQ(e.kind(), PromptError::Kind::unknownEmotion);
            EXPECT_EQ(std::string(e.what()), std::string("Unknown emotion '") + name +
                                                 "'. Available: angry, disgusted, fearful, happy, neutral, sad, surprised");
        }
    }
    // 768 ids pass, 769 do not: 3 frame tokens, "Hi " and the 3 codes leave 759 for the text.
    EXPECT_EQ(NeuTtsPrompt::buildIds(tokenizer, std::string(759, 'x'), reference, "neutral").size(), 768u);
    try {
        (void)NeuTtsPrompt::buildIds(tokenizer, std::string(760, 'x'), reference, "neutral");
        ADD_FAILURE();
    } catch (const PromptError& e) {
        EXPECT_EQ(e.length(), 769);
        EXPECT_EQ(e.limit(), 768);
        EXPECT_STREQ(e.what(), "Prompt is 769 tokens; prefill window is 768. Use shorter text.");
    }
    // Ids from 200 to 499 become id - 200, and others are dropped wherever they stand: 207, 200
    // and 499 give 7, 0 and 299, while 199 falls just below the range. The end token does not cut
    // the list, since the ids after it are still read.
    EXPECT_EQ(NeuTtsPrompt::extractCodes(tokenizer, {kStart, 3, kBase + 7, kEnd, kBase, 499, kBase - 1}),
              (std::vector<int>{7, 0, 299}));
    EXPECT_EQ(NeuTtsPrompt::extractCodes(tokenizer, {}), std::vector<int>{});
}

TEST_F(NeuTtsPromptTest, RefusesMissingTokensAndReferencesOutOfRange) {
    nlohmann::json& added = json.root["added_tokens"];
    // remove_if moves the entries to keep to the front and erase cuts off the rest, leaving a
    // tokenizer that lacks just this one special token.
    added.erase(std::remove_if(added.begin(), added.end(), [](const auto& t) { return t["content"] == "<|TEXT_PROMPT_END|>"; }),
                added.end());
    const NeuTtsBpeTokenizer without = json.make(scratch);
    try {
        (void)NeuTtsPrompt::buildIds(without, "Go", reference, "neutral");
        ADD_FAILURE();
    } catch (const PromptError& e) {
        EXPECT_STREQ(e.what(), "Special token <|TEXT_PROMPT_END|> missing from tokenizer vocabulary");
    }
    std::ofstream(scratch / "paul.json") << R"({"codes": [1, 65536], "text": "x"})";
    try {
        (void)SpeakerReference::read(scratch / "paul.json");
        ADD_FAILURE();
    } catch (const nlohmann::json::exception& e) {
        // The range error carries the file name and the offending code, and it is a json exception
        // like the type error below, so a caller can catch both the same way.
        EXPECT_NE(std::string(e.what()).find("paul.json: code 65536 out of range 0...65535"), std::string::npos) << e.what();
    }
    std::ofstream(scratch / "sophie.json") << R"({"codes": [1, 2], "text": 3})";
    EXPECT_THROW((void)SpeakerReference::read(scratch / "sophie.json"), nlohmann::json::exception);
    // Both ends of the code range are accepted, and an extra key is ignored.
    std::ofstream(scratch / "emily.json") << R"({"codes": [0, 65535], "text": "a", "x": 1})";
    const auto fine = SpeakerReference::read(scratch / "emily.json");
    EXPECT_EQ(fine.codes, (std::vector<int>{0, 65535}));
    EXPECT_THROW(NeuTtsVoice({"bob", "happy"}).validate(), PromptError);
    EXPECT_THROW(NeuTtsVoice({"paul", "Happy"}).validate(), PromptError);
    EXPECT_NO_THROW(NeuTtsVoice({"paul", "happy"}).validate());
}

TEST(NeuTtsSynthesizer, TopKSamplerSlotsAndDraws) {
    using S = NeuTtsSynthesizer;
    const std::vector<float> logits{1, 5, 5, 3, -1};
    // topK 1 and a near-zero temperature: the best score, ties to the lower index.
    for (std::uint64_t seed = 1; seed < 20; ++seed) {
        SplitMix64 rng(seed);
        EXPECT_EQ(S::sampleTopK(logits, 1, 0.0f, std::nullopt, 9, rng), 1);
        // A negative temperature acts like one close to zero: of the three slots 5, 4 and 3, the 5
        // takes practically all the weight, whatever the seed.
        EXPECT_EQ(S::sampleTopK({1, 5, 4, 3}, 3, -2.0f, std::nullopt, 9, rng), 1);
        EXPECT_EQ(S::sampleTopK(logits, 1, 1.0f, 1, 9, rng), 2);  // the excluded index never enters
        EXPECT_EQ(S::sampleTopK(logits, 0, 0.0f, std::nullopt, 9, rng), 1);  // no slot: taken as one
    }
    // One draw per call that weighs; the same seed, the same tokens.
    SplitMix64 a(7), b(7);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(S::sampleTopK(logits, 4, 2.0f, std::nullopt, 9, a), S::sampleTopK(logits, 4, 2.0f, std::nullopt, 9, b));
    // The generator's state after one sampling call equals the state after a single next(). A
    // second draw inside the sampler would shift every later token of a seeded synthesis.
    SplitMix64 counted(3);
    (void)S::sampleTopK(logits, 4, 2.0f, std::nullopt, 9, counted);
    SplitMix64 once(3);
    once.next();
    EXPECT_EQ(counted.state(), once.state());
    // More slots than admissible scores: never the empty marker; none admissible at all: the fallback.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (std::uint64_t seed = 1; seed < 50; ++seed) {
        SplitMix64 rng(seed);
        // There are 50 slots for three scores, of which two are NaN. Index 1 is the one candidate,
        // and unfilled slots must not be drawn.
        const int token = S::sampleTopK({nan, 2, nan}, 50, 1.0f, std::nullopt, 9, rng);
        EXPECT_EQ(token, 1);
    }
    SplitMix64 rng(1);
    EXPECT_EQ(S::sampleTopK({nan, nan}, 5, 1.0f, std::nullopt, 9, rng), 9);
    // The single score is at the excluded index, so nothing is left to draw and the fallback 9
    // comes back.
    EXPECT_EQ(S::sampleTopK({4}, 5, 1.0f, 0, 9, rng), 9);
}

// The planned token scores 30 and the rest 0. At temperature 1 that is a weight of about 1e13
// against 1 for each other slot, so the draw follows the plan even with 50 slots.
MultiArray oneHot(int token, ArrayDataType type = ArrayDataType::float32) {
    std::vector<float> values(kVocabulary, 0.0f);
    values[static_cast<std::size_t>(token)] = 30.0f;
    MultiArray array = MultiArray::of<float>({1, kVocabulary}, std::move(values));
    return type == ArrayDataType::float32 ? array : MultiArray({1, kVocabulary}, type);
}

// These sizes must agree with the fixture below: the prefill returns keys and values as 2 by 4
// arrays, and the decode model declares buffers of 4 for the indices 0 and 1.
const NeuTtsSynthesizer::CacheShape kCache{2, 4};

// The scripted chain over the small tokenizer: the four references in a scratch repository, a prefill
// and a decode that answer the planned tokens (then `after`), a codec of 480 samples a code.
class NeuTtsChain : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"neutts-chain"};
    TokenizerJson json;
    NeuTtsModels models;
    std::shared_ptr<ScriptedModel> prefill, decode, codec;
    // plan[0] is the prefill's answer and plan[n] that of the n-th decode call. It must not be
    // empty, because the prefill reads it with at(0).
    std::vector<int> plan;
    int after = kEnd;
    // Counts decode calls within one synthesis. It has to be 0 at the start of each, or the plan
    // would be read from the wrong place.
    std::size_t step = 0;
    ArrayDataType codecType = ArrayDataType::float32;

    void SetUp() override {
        models.tokenizer = std::make_shared<NeuTtsBpeTokenizer>(json.make(scratch));
        models.repoDir = scratch.path();
        std::filesystem::create_directories(scratch / "samples");
        for (const char* speaker : {"emily", "paul", "sophie", "steven"}) {
            // Two codes and a two-letter transcript keep prompt lengths easy to work out: with the
            // text "Go" there are 10 ids.
            std::ofstream(scratch / "samples" / (std::string(speaker) + ".json")) << R"({"codes": [1, 2], "text": "Hi"})";
        }
        prefill = std::make_shared<ScriptedModel>("Prefill");
        // The responders capture the fixture and read plan, after and codecType when called, so a
        // test can set these after SetUp has run.
        prefill->setResponder([this](const FeatureMap&) {
            std::vector<float> keys(8, 1.0f);
            return FeatureMap{{"logits_last", oneHot(plan.at(0))},
                              {"kv_k", MultiArray::of<float>({2, 4}, keys)},
                              {"kv_v", MultiArray::of<float>({2, 4}, keys)}};
        });
        platform::ModelDescription decodeShape;
        decodeShape.inputs = {{"input_ids", ArrayDataType::int32, {1, 1}}, {"cur_len", ArrayDataType::int32, {1}}};
        for (const char* name : {"kv_k_0", "kv_v_0", "kv_k_1", "kv_v_1"}) {
            // The decode buffers are float16 while the prefill answers in float32, so the cache
            // hand-over has to convert as well as split the arrays.
            decodeShape.inputs.push_back({name, ArrayDataType::float16, {4}});
            decodeShape.outputs.push_back({std::string(name) + "_out", ArrayDataType::float16, {4}});
        }
        decode = std::make_shared<ScriptedModel>("Decode", decodeShape);
        decode->setResponder([this](const FeatureMap&) {
            // The counter goes up before it is used, so the first decode call answers plan[1];
            // plan[0] was given out by the prefill.
            const std::size_t call = ++step;
            return FeatureMap{{"logits", oneHot(call < plan.size() ? plan[call] : after)}};
        });
        codec = std::make_shared<ScriptedModel>("Codec");
        codec->setResponder([this](const FeatureMap& in) {
            const auto n = in.at("codes").shape()[1];
            if (codecType != ArrayDataType::float32) return FeatureMap{{"audio", MultiArray({1, n * 480}, codecType)}};
            return FeatureMap{{"audio", MultiArray::of<float>({1, n * 480}, std::vector<float>(static_cast<std::size_t>(n) * 480, 0.5f))}};
        });
        models.prefill = prefill;
        models.decode = decode;
        models.codec = codec;
    }

    NeuTtsSynthesizer::Result speak(const std::string& text = "Go", const std::string& speaker = "paul",
                                    int topK = 50, std::uint64_t seed = 1, const std::string& emotion = "neutral") {
        step = 0;
        // Each call builds a new synthesizer, but the scripted models are shared and keep their
        // recorded inputs. A second speak() in a test therefore appends to those lists.
        return NeuTtsSynthesizer(models, kCache).synthesize(text, speaker, emotion, 1.0f, topK, seed);
    }
};

TEST_F(NeuTtsChain, GeneratesUntilTheEndTokenAfterFifty) {
    // The model asks for the end token from the first step: it is held back for 50 tokens.
    plan = {kBase + 4, kBase + 5};
    const auto result = speak();
    const FeatureMap prompt = prefill->recordedInputs().at(0);
    const int g = prompt.at("input_len").value(0);
    EXPECT_EQ(g, 1 + 5 + 2 + 2);  // start, "Hi Go", the two frame tokens, two codes
    EXPECT_EQ(prompt.at("input_ids").value(g - 1), kBase + 2);
    // Past input_len the prompt window is filled with 0, so the last real id sits at g - 1.
    EXPECT_EQ(prompt.at("input_ids").value(g), 0);
    // One token comes from the prefill and 50 from decode calls. The 51st is the end token, which
    // is counted but not fed back, hence 50 decode steps.
    EXPECT_EQ(result.tokenCount, 51);
    const auto steps = decode->recordedInputs();
    ASSERT_EQ(steps.size(), 50u);
    EXPECT_EQ(steps[0].at("input_ids").value(0), kBase + 4);
    EXPECT_EQ(steps[0].at("cur_len").value(0), g);
    EXPECT_EQ(steps[49].at("cur_len").value(0), g + 49);
    for (const auto& s : steps) EXPECT_NE(s.at("input_ids").value(0), kEnd);
    // The 48 held-back draws land on other top-k tokens (text tokens here, all dropped).
    const FeatureMap codes = codec->recordedInputs().at(0);
    // While the end token is held back, the other scores are all 0 and ties go to the lower index.
    // The 50 slots are ids 0 to 49, below the speech range, so the planned 4 and 5 are the codes
    // that remain.
    EXPECT_EQ(codes.at("codes").value(0), 4);
    EXPECT_EQ(codes.at("codes").value(1), 5);
    EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(result.codeCount) * 480);

    // The same seed gives the same tokens; the 51st token may be the end token.
    const auto again = speak();
    EXPECT_EQ(again.codeCount, result.codeCount);
    EXPECT_EQ(codec->recordedInputs().at(1).at("codes").shape(), codes.at("codes").shape());
}

TEST_F(NeuTtsChain, StopsAtTheContextAndLimitsTheCodec) {
    // Speech without end: 2047 - G tokens, all drawn; more than 2000 codes, 2000 decoded.
    plan = {kBase + 1};
    after = kBase + 3;
    // With one slot each draw is the top score, so all tokens are speech and the code count equals
    // the token count.
    const auto result = speak("", "emily", 1);
    const int g = 1 + 3 + 2 + 2;  // start, "Hi ", frames, codes
    EXPECT_EQ(result.tokenCount, 2047 - g);
    EXPECT_EQ(result.codeCount, 2047 - g);
    // With g = 8 there are 2039 codes. The codec receives 2000 of them, while codeCount still
    // reports all 2039.
    EXPECT_EQ(codec->recordedInputs().back().at("codes").shape(), (std::vector<std::int64_t>{1, 2000}));
    // The positions run from 8 to 2046, which is 2039 decode steps, one per counted token. Without
    // an end token the last one is fed to the decode model too.
    EXPECT_EQ(decode->recordedInputs().back().at("cur_len").value(0), 2046);
}

TEST_F(NeuTtsChain, RefusesUnknownNamesSilenceAndOtherOutputTypes) {
    plan = {kBase + 1};
    std::filesystem::remove(scratch / "samples" / "emily.json");
    try {
        (void)speak("Go", "bob");
        ADD_FAILURE();
    } catch (const PromptError& e) {
        // The message still lists emily although her file was just removed, so the names come from
        // a fixed list and not from the folder.
        EXPECT_STREQ(e.what(), "Unknown speaker 'bob'. Available: emily, paul, sophie, steven");
    }
    EXPECT_EQ(prefill->predictionCount(), 0u);
    EXPECT_ANY_THROW((void)speak("Go", "emily"));  // a listed speaker without its file: the file error

    // Only text tokens and the end token.
    plan = {7};
    // Ids 7 and 8 are both below the speech range and no end token is planned, so generation runs
    // to the context limit and leaves no codes.
    after = 8;
    try {
        (void)speak();
        ADD_FAILURE();
    } catch (const NeuTtsSynthesisError& e) {
        EXPECT_STREQ(e.what(), "The language model produced no speech tokens");
    }
    plan = {kBase + 1};
    // Ending normally again lets the run get past the language model, so that the codec's float64
    // output is what fails.
    after = kEnd;
    codecType = ArrayDataType::float64;
    try {
        (void)speak();
        ADD_FAILURE();
    } catch (const NeuTtsSynthesisError& e) {
        EXPECT_STREQ(e.what(), "Model output 'unexpected dataType 65600' missing or has unexpected type");
    }
}

TEST_F(NeuTtsChain, ManagerLoadsOnceAndLogsEachSynthesis) {
    NeuTtsManager manager;
    std::vector<std::string> lines;
    NeuTtsManagerInternals::setLogger(manager, AppLogger("NeuTtsManager").withSink(
                                                   [&](auto, std::string_view line) { lines.emplace_back(line); }));
    int loads = 0;
    NeuTtsManagerInternals::setLoader(manager, [&](const auto&, std::stop_token) {
        if (++loads == 1) throw std::runtime_error("hub unreachable");
        return models;
    }, kCache);
    EXPECT_THROW((void)manager.synthesize("Go"), std::runtime_error);
    // A failed load leaves nothing held, so the next synthesize calls the loader again. That
    // second call is the one that succeeds.
    EXPECT_FALSE(NeuTtsManagerInternals::models(manager));

    plan = {kBase + 1, kBase + 2};
    // The manager is called directly here, without speak(), so the decode counter must be reset by
    // hand.
    step = 0;
    const auto audio = manager.synthesize("Go", "steven", "happy", 1.0f, 50, 4);
    EXPECT_EQ(audio.sampleRate, 24000);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "NeuTTS-2E models ready");
    EXPECT_TRUE(lines[1].starts_with("Synthesized ")) << lines[1];
    EXPECT_EQ(audio.timing, lines[1]);
    manager.initialize();
    // initialize() finds the models already held, so it neither loads nor logs again.
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_THROW((void)manager.synthesize("Go", "paul", "Happy"), PromptError);
    EXPECT_TRUE(NeuTtsManagerInternals::models(manager));

    NeuTtsSynthesizer::Result result;
    // 57600 samples at 24000 a second are 2.40s, and 1.092s over 120 tokens is 9.1ms. Whole
    // milliseconds are cut off, not rounded up: 80.9 becomes 80.
    result.samples.resize(57600);
    result.codeCount = 120;
    result.prefillSeconds = 0.0809;
    result.decodeSeconds = 1.092;
    result.tokenCount = 120;
    result.codecSeconds = 0.0405;
    EXPECT_EQ(NeuTtsManagerInternals::timingLine(result),
              "Synthesized 2.40s (120 codes): prefill 80ms, decode 9.1ms/token, codec 40ms");
    // With no tokens the decode time is divided by one, so the line shows the full 1092.0ms and
    // not a division by zero.
    result.tokenCount = 0;
    EXPECT_NE(NeuTtsManagerInternals::timingLine(result).find("decode 1092.0ms/token"), std::string::npos);

    // The front door: the variant is the emotion, checked when the synthesizer is made.
    EXPECT_EQ(synthesizerBackend("neutts"), TtsBackend::neuTts);
    EXPECT_NE(makeSynthesizer({TtsBackend::neuTts, "happy", std::nullopt, {}}), nullptr);
    EXPECT_THROW(makeSynthesizer({TtsBackend::neuTts, "Happy", std::nullopt, {}}), PromptError);
}

}  // namespace
