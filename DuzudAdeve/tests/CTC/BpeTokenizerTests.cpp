#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;

const std::filesystem::path ctcModels = CTC_TEST_MODELS;

std::string tokenizerJSON(const std::string& model, const std::string& extra = "") {
    return "{" + extra + "\"model\": " + model + "}";
}

std::string errorText(const std::function<void()>& load) {
    try {
        load();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(loaded)";
}

TEST(BpeTokenizer, LoadErrors) {
    ScratchFolder scratch("bpe");
    struct Case {
        const char* name;
        std::string json;
        std::string expected;
    };
    const std::string vocab = "\"vocab\": {\"a\": 0}, \"merges\": []";
    const Case cases[] = {
        {"array root", "[1]", "Invalid JSON: Root is not a dictionary"},
        {"no model", "{}", "Missing required field: model"},
        {"no type", tokenizerJSON("{" + vocab + "}"), "Missing required field: model.type"},
        {"unigram", tokenizerJSON("{\"type\": \"Unigram\", " + vocab + "}"),
         "Unsupported tokenizer type: Unigram. Only 'BPE' is supported."},
        {"lower-case type", tokenizerJSON("{\"type\": \"bpe\", " + vocab + "}"),
         "Unsupported tokenizer type: bpe. Only 'BPE' is supported."},
        {"fractional id", tokenizerJSON("{\"type\": \"BPE\", \"vocab\": {\"a\": 1.5}, \"merges\": []}"),
         "Missing required field: model.vocab"},
        {"merges as pairs", tokenizerJSON("{\"type\": \"BPE\", \"vocab\": {}, \"merges\": [[\"a\", \"b\"]]}"),
         "Missing required field: model.merges"},
    };
    for (const auto& c : cases) {
        writeFile(scratch / "tokenizer.json", c.json);
        EXPECT_EQ(errorText([&] { BpeTokenizer::load(scratch.path()); }), c.expected) << c.name;
        // The CTC tokenizer wraps every one of them.
        EXPECT_EQ(errorText([&] { CtcTokenizer::load(scratch.path()); }), "Failed to initialize tokenizer: " + c.expected)
            << c.name;
    }
    // Not JSON: the JSON reader's own error, unwrapped.
    writeFile(scratch / "tokenizer.json", "{not json");
    EXPECT_THROW(BpeTokenizer::load(scratch.path()), nlohmann::json::parse_error);
    std::filesystem::remove(scratch / "tokenizer.json");
    EXPECT_EQ(errorText([&] { BpeTokenizer::load(scratch.path()); }),
              "tokenizer.json not found at " + (scratch / "tokenizer.json").string());
    EXPECT_EQ(errorText([&] { CtcTokenizer::load(scratch.path()); }),
              "tokenizer.json not found at " + scratch.path().string());
}

TEST(BpeTokenizer, MergesAddedTokensAndEncoding) {
    ScratchFolder scratch("bpe");
    writeFile(scratch / "tokenizer.json",
              tokenizerJSON("{\"type\": \"BPE\", \"vocab\": {\"\u2581\": 1, \"a\": 2, \"aa\": 3, \"b\": 4, \"<unk>\": 9, "
                            "\"\u2581a\": 5}, \"merges\": [\"a a\", \"a b c\", \"x\", \"\", \" y\", \"\u2581 a\"]}",
                            "\"added_tokens\": [{\"content\": \"b\", \"id\": 40}, {\"content\": \"b\", \"id\": 41}, "
                            "{\"content\": \"c\", \"id\": \"7\"}],"));
    const auto tokenizer = BpeTokenizer::load(scratch.path());
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(tokenizer->merges(), (std::vector<Pair>{{"a", "a"}, {"a", "b c"}, {"\u2581", "a"}}));
    EXPECT_EQ(tokenizer->addedTokens().at("b"), 41);
    EXPECT_EQ(tokenizer->addedTokens().count("c"), 0u);
    struct Case {
        std::string text;
        bool boundary;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"aaa", false, {3, 2}},          // aa, a: leftmost pairs first, no overlap
        {"", false, {}},
        {"", true, {1}},
        {"\xEF\xBC\xA1", false, {2}},    // a full-width capital A reads as a
        {"A b", true, {5, 1, 41}},       // ▁a, ▁, b (the added token wins)
        {"z", false, {9}},               // unknown: "<unk>" of the vocabulary
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokenizer->encode(c.text, false, c.boundary), c.ids) << c.text;
        EXPECT_EQ(tokenizer->encode(c.text, true, c.boundary), c.ids) << c.text;
    }
    // Without any "<unk>", an unknown symbol is 0; an added "<unk>" comes before the vocabulary's.
    writeFile(scratch / "tokenizer.json", tokenizerJSON("{\"type\": \"BPE\", \"vocab\": {\"a\": 3}, \"merges\": []}"));
    EXPECT_EQ(BpeTokenizer::load(scratch.path())->encode("q", false, false), std::vector<int>{0});
    writeFile(scratch / "tokenizer.json",
              tokenizerJSON("{\"type\": \"BPE\", \"vocab\": {\"<unk>\": 3}, \"merges\": []}",
                            "\"added_tokens\": [{\"content\": \"<unk>\", \"id\": 8}],"));
    EXPECT_EQ(BpeTokenizer::load(scratch.path())->encode("q", false, false), std::vector<int>{8});
}

// The generated model set's tokenizer against the generator's own encoder, word by word and for
// seeded phrases.
TEST(BpeTokenizer, SameIdsAsTheGeneratorsEncoder) {
    const auto tokenizer = CtcTokenizer::load(ctcModels / "parakeet-ctc-110m-coreml");
    std::ifstream oracle(ctcModels / "bpe-oracle.tsv");
    std::string line;
    int rows = 0;
    const auto ids = [](const std::string& text) {
        std::vector<int> out;
        std::istringstream in(text);
        for (int id; in >> id;) out.push_back(id);
        return out;
    };
    while (std::getline(oracle, line)) {
        const auto tab = line.find('\t');
        const auto second = line.find('\t', tab + 1);
        const std::string text = line.substr(0, tab);
        EXPECT_EQ(tokenizer->encode(text), ids(line.substr(tab + 1, second - tab - 1))) << text;
        EXPECT_EQ(tokenizer->encodeWithoutBoundary(text), ids(line.substr(second + 1))) << text;
        ++rows;
    }
    EXPECT_GT(rows, 1500);
}

TEST(CtcTokenizer, VariantsAreDistinctAndNeverEmpty) {
    const auto tokenizer = CtcTokenizer::load(ctcModels / "parakeet-ctc-110m-coreml");
    for (const std::string text : {"", "miravo", "the", "the cat", "  ", "zelkova"}) {
        const auto variants = tokenizer->encodeVariants(text);
        ASSERT_FALSE(variants.empty()) << text;
        EXPECT_EQ(variants.front(), tokenizer->encode(text)) << text;
        if (variants.size() == 2) {
            EXPECT_NE(variants[0], variants[1]) << text;
        }
        EXPECT_LE(variants.size(), 2u);
    }
    EXPECT_EQ(tokenizer->encodeVariants("").size(), 2u);
    EXPECT_TRUE(tokenizer->encodeVariants("")[1].empty());
}

}  // namespace
