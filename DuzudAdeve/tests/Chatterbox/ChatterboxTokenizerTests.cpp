#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxTokenizer.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace {

using DuzudAdeve::ChatterboxError;
using Tokenizer = DuzudAdeve::ChatterboxTokenizer;

// The suite carries the name of the type it tests.
class ChatterboxTokenizer : public ::testing::Test {
protected:
    platform::testing::ScratchFolder scratch{"tokenizer"};

    std::filesystem::path write(const nlohmann::json& json) {
        const auto path = scratch / "tokenizer.json";
        std::ofstream(path) << json.dump();
        return path;
    }

    // Letters a-e, h, i, r, t; the merges "h i" (a string), ["t", "h"] (an array), a number (skipped,
    // keeping its index), "th e" and "e r"; "[en]", "[SPACE]", "[UNK]", "[a]", "[ab]" and "ab" added.
    nlohmann::json sample() {
        nlohmann::json vocab = {{"[UNK]", 0}, {"[SPACE]", 2}, {"[en]", 3}, {"[a]", 4}, {"[ab]", 5}, {"ab", 6},
                                {"a", 10},    {"b", 11},      {"c", 12},   {"d", 13},  {"e", 14},   {"h", 15},
                                {"i", 16},    {"r", 17},      {"t", 18},   {"hi", 19}, {"th", 20},  {"the", 21},
                                {"er", 22},   {"\u0301", 23}, {"!", 24},   {"?!", 25}, {"?", 26}};
        nlohmann::json added = nlohmann::json::array();
        for (const char* token : {"[UNK]", "[SPACE]", "[en]", "[a]", "[ab]", "ab"})
            added.push_back({{"content", token}, {"id", vocab[token]}, {"special", true}});
        return {{"model", {{"type", "BPE"},
                           {"vocab", vocab},
                           {"merges", {"h i", {"t", "h"}, 7, "th e", "e r", {"?", "!"}}}}},
                {"added_tokens", added}};
    }
};

TEST_F(ChatterboxTokenizer, PuncNormTidiesAndEndsTheSentence) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "You need to add some text for me to talk."},
        {"   ", "."},
        {"hello world", "Hello world."},
        {"Wait... what", "Wait,  what."},
        {"\u00e9t\u00e9\tchaud\n", "\u00c9t\u00e9 chaud."},
        {"\u4f60\u597d\u3002", "\u4f60\u597d\u3002"},
        {"Hallo\uff01", "Hallo\uff01"},
        {"Note:", "Note,"},
        {"\u201cQuoted\u201d \u2018this\u2019", "\"Quoted\" 'this'."},
        {"a \u2013 b", "A - b."},
        {"x - y; z \u2014 w", "X, y,  z - w."},
        {"Well ,  fine", "Well, fine."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Tokenizer::puncNorm(in), out) << in;
}

TEST_F(ChatterboxTokenizer, EncodesTagsSpacesWordsAndPunctuation) {
    const Tokenizer tokenizer(write(sample()));
    EXPECT_EQ(tokenizer.encode("Hi there", "EN"), (std::vector<int>{3, 19, 2, 21, 17, 14}));
    // "ab" is added but does not start with "[", so it never matches; "[ab]" wins over "[a]".
    EXPECT_EQ(tokenizer.encode("ab[ab]", "en"), (std::vector<int>{3, 10, 11, 5}));
    // A tab and a line break give nothing; the decomposed acute accent is a symbol of its own;
    // a punctuation run merges; an unknown letter gives [UNK].
    EXPECT_EQ(tokenizer.encode("\u00e9\tz\n?!", "en"), (std::vector<int>{3, 14, 23, 0, 25}));
    // A language without an added tag is cut as text: its letters and brackets.
    EXPECT_EQ(tokenizer.encode("a", "xx"), (std::vector<int>{0, 0, 0, 0, 10}));
    EXPECT_EQ(tokenizer.unkId(), 0);

    nlohmann::json noUnknown = sample();
    noUnknown["model"]["vocab"].erase("[UNK]");
    EXPECT_EQ(Tokenizer(write(noUnknown)).unkId(), 1);
    EXPECT_EQ(Tokenizer(write(noUnknown)).encode("z", "en"), (std::vector<int>{3, 1}));
}

std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const ChatterboxError& e) {
        EXPECT_EQ(e.kind(), ChatterboxError::Kind::malformedAsset);
        return std::string(e.what()).substr(std::string("Chatterbox asset is malformed: ").size());
    }
    return "no failure";
}

TEST_F(ChatterboxTokenizer, MalformedFilesAndIdsOutsideTheTable) {
    EXPECT_EQ(refusal([&] { Tokenizer(write({{"model", {{"merges", nlohmann::json::array()}}}})); }),
              "tokenizer json missing model.vocab");
    EXPECT_EQ(refusal([&] { Tokenizer(write({{"model", {{"vocab", {{"a", "1"}}}}}})); }),
              "tokenizer json: non-integer id for vocab entry 'a'");
    EXPECT_EQ(refusal([&] {
                  Tokenizer(write({{"model", {{"vocab", {{"a", 1}}}}}, {"added_tokens", {{{"content", "[x]"}}}}}));
              }),
              "tokenizer json: malformed added_tokens entry");
    // Added tokens that are not all objects are no added tokens.
    EXPECT_EQ(Tokenizer(write({{"model", {{"vocab", {{"[en]", 1}}}}}, {"added_tokens", {1, 2}}})).encode("", "en"),
              (std::vector<int>{1, 1, 1, 1}));

    const Tokenizer tokenizer(write(sample()));
    EXPECT_EQ(refusal([&] { tokenizer.validate(26); }).substr(0, 20), "tokenizer vocab id 2");
    EXPECT_EQ(refusal([&] { tokenizer.validate(2454); }), "no failure");
    nlohmann::json outside = sample();
    outside["model"]["vocab"]["zz"] = 2454;
    EXPECT_EQ(refusal([&] { Tokenizer(write(outside)).validate(2454); }),
              "tokenizer vocab id 2454 for 'zz' outside 0..<2454");
    nlohmann::json added = sample();
    added["added_tokens"].push_back({{"content", "[fr]"}, {"id", 2454}});
    EXPECT_EQ(refusal([&] { Tokenizer(write(added)).validate(2454); }),
              "tokenizer added-token id 2454 for '[fr]' outside 0..<2454");
    EXPECT_EQ(refusal([&] { Tokenizer(write({{"model", {{"vocab", {{"a", 0}}}}}})).validate(1); }),
              "tokenizer [UNK] id 1 out of range");
}

}  // namespace
