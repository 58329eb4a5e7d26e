/*
 * Checks how SSML markup becomes plain text plus a list of pronunciation overrides. The parser
 * reports elements from last to first, an order in which replacing one leaves the offsets of those
 * still to come valid. Each phoneme element yields an override whose word index refers to the
 * finished text, not to the input, and that index rests on the word counting tested at the end.
 * The single-position counter serves as the reference for the one that handles many positions in
 * one pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SSMLProcessor.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SSML/SSMLTagParser.h"

using namespace DuzudAdeve;
using Strings = std::vector<std::string>;

TEST(SSMLProcessor, TextsAndOverrideIndices) {
    struct Case {
        const char* input;
        const char* text;
        std::vector<std::size_t> indices;
    };
    // Markup that isn't understood, or lacks a needed attribute, stays as written, and entities
    // are not decoded. An unknown interpret-as is different: its tags go and the content stays,
    // spaces included. In the nested case just the inner element is replaced. For the indices,
    // "don't" is one word, "twenty-one" is two, and the emoji counts as one.
    const Case cases[] = {
        {"No markup & > here", "No markup & > here", {}},
        {"<speak>Hello</speak>", "<speak>Hello</speak>", {}},
        {"I say <phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme>.", "I say tomato.", {2}},
        {"<PHONEME PH='x'>y</PHONEME>", "y", {0}},
        {"<phoneme ph='x\">y</phoneme>", "y", {0}},  // a single quote closed by a double one
        {"<phoneme>y</phoneme>", "<phoneme>y</phoneme>", {}},
        {"<phoneme alphabet='ipa'>y</phoneme>", "<phoneme alphabet='ipa'>y</phoneme>", {}},
        {"<sub alias='World Health Organization'>WHO</sub>", "World Health Organization", {}},
        {"<sub>WHO</sub>", "<sub>WHO</sub>", {}},
        {"<say-as interpret-as='ordinal'>3</say-as>", "third", {}},
        {"<say-as interpret-as='whisper'> 3 </say-as>", " 3 ", {}},
        {"<say-as interpret-as=\"date\" format=\"dmy\">25/12/2023</say-as>", "twenty-fifth December twenty twenty-three",
         {}},
        {"<say-as interpret-as='cardinal'><sub alias='4'>four</sub></say-as>", "<say-as interpret-as='cardinal'>4</say-as>",
         {}},
        {"<phoneme ph='a'>x</phoneme> and <phoneme ph='b'>y</phoneme>", "x and y", {0, 2}},
        {"don't <phoneme ph='p'>go</phoneme>", "don't go", {1}},
        {"x<phoneme ph='a'>y</phoneme>", "xy", {0}},
        // Indices count the finished text: the alias before the override adds three words.
        {"<sub alias='World Health Organization'>WHO</sub> says <phoneme ph='a'>hi</phoneme>",
         "World Health Organization says hi", {4}},
        {"<say-as interpret-as='cardinal'>21</say-as> <phoneme ph='a'>cats</phoneme>", "twenty-one cats", {2}},
        {"😀 <phoneme ph='a'>hi</phoneme>", "😀 hi", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto result = SSMLProcessor::process(c.input);
        EXPECT_EQ(result.text, c.text);
        std::vector<std::size_t> indices;
        for (const auto& o : result.phoneticOverrides) indices.push_back(o.wordIndex);
        // The order is compared as well, so overrides must come in ascending word order.
        EXPECT_EQ(indices, c.indices);
    }
}

TEST(SSMLProcessor, OverrideCarriesTheValueThreeWays) {
    auto result = SSMLProcessor::process("I say <phoneme alphabet='ipa' ph='təˈmeɪtoʊ'>tomato</phoneme>.");
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    // Refers into result, so it must not be used once result is assigned again below.
    const auto& o = result.phoneticOverrides[0];
    // Tokens are split at white space, and this value has none. The scalar tokens are its nine
    // code points, stress mark included.
    EXPECT_EQ(o.tokens, Strings{"təˈmeɪtoʊ"});
    EXPECT_EQ(o.raw, "təˈmeɪtoʊ");
    EXPECT_EQ(o.word, "tomato");
    EXPECT_EQ(o.scalarTokens, (Strings{"t", "ə", "ˈ", "m", "e", "ɪ", "t", "o", "ʊ"}));

    result = SSMLProcessor::process("<phoneme ph=' t  ə m '> word </phoneme>");
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    EXPECT_EQ(result.phoneticOverrides[0].tokens, (Strings{"t", "ə", "m"}));
    EXPECT_EQ(result.phoneticOverrides[0].raw, " t  ə m ");
    // Spaces count as scalars: three letters and five spaces make eight, while the token split
    // above skips them.
    EXPECT_EQ(result.phoneticOverrides[0].scalarTokens.size(), 8u);
    EXPECT_EQ(result.phoneticOverrides[0].word, "word");
    // The override's word is trimmed, but the text keeps its spaces.
    EXPECT_EQ(result.text, " word ");

    result = SSMLProcessor::process("<phoneme ph=''>x</phoneme>");
    ASSERT_EQ(result.phoneticOverrides.size(), 1u);
    // An empty value still gives one token, the empty string, but no scalars.
    EXPECT_EQ(result.phoneticOverrides[0].tokens, Strings{""});
    EXPECT_TRUE(result.phoneticOverrides[0].scalarTokens.empty());
}

TEST(SSMLProcessor, EqualIndicesKeepTheLaterElementFirst) {
    // Both contents join one word: the later element's override is applied first and stays first.
    const auto result = SSMLProcessor::process("<phoneme ph='a'>x</phoneme><phoneme ph='b'>y</phoneme>");
    EXPECT_EQ(result.text, "xy");
    ASSERT_EQ(result.phoneticOverrides.size(), 2u);
    EXPECT_EQ(result.phoneticOverrides[0].raw, "b");
    EXPECT_EQ(result.phoneticOverrides[1].raw, "a");
}

TEST(SSMLTagParser, ElementsLatestFirstWithTheirAttributes) {
    const auto tags = SSMLTagParser::parse(
        "<say-as interpret-as='date' FORMAT='md'>7/4</say-as> <phoneme ph='p'>a</phoneme> <sub alias='s'>b</sub>");
    ASSERT_EQ(tags.size(), 3u);
    EXPECT_GT(tags[0].begin, tags[1].begin);
    EXPECT_GT(tags[1].begin, tags[2].begin);
    // std::get throws if the element is of another type, so these lines check the kind as well.
    const auto& sub = std::get<SSMLParsedTag::Sub>(tags[0].type);
    EXPECT_EQ(sub.alias, "s");
    const auto& phoneme = std::get<SSMLParsedTag::Phoneme>(tags[1].type);
    // The tag names no alphabet, so this is the default.
    EXPECT_EQ(phoneme.alphabet, "ipa");
    EXPECT_EQ(phoneme.content, "a");
    const auto& sayAs = std::get<SSMLParsedTag::SayAs>(tags[2].type);
    EXPECT_EQ(sayAs.interpretAs, "date");
    // Attribute names match in capitals too.
    EXPECT_EQ(sayAs.format, "md");
    EXPECT_EQ(tags[2].begin, 0u);
    // The content starts right after the opening tag, counted in bytes from the start of the
    // input.
    EXPECT_EQ(tags[2].contentBegin, std::string("<say-as interpret-as='date' FORMAT='md'>").size());
}

TEST(SSMLProcessor, WordsBeforeAPosition) {
    using SSMLProcessorSteps::countWordsBeforeIndex;
    // Positions are byte offsets. The first six bytes are "don't " and the space closes the word.
    EXPECT_EQ(countWordsBeforeIndex("don't go", 6), 1u);
    EXPECT_EQ(countWordsBeforeIndex("a\u2032b c", 6), 1u);
    EXPECT_EQ(countWordsBeforeIndex("one two", 5), 1u);  // an open word is not counted
    // Each of these digits takes two bytes, and together they form a word.
    EXPECT_EQ(countWordsBeforeIndex("٤٢ x", 5), 1u);
    EXPECT_EQ(countWordsBeforeIndex("  ", 2), 0u);
}

// Counted for many positions in one pass, every position has the count of its own prefix, also where the
// position cuts a grapheme (a combining accent, a flag, a family of emoji joined) or a character in two.
TEST(SSMLProcessor, WordsBeforeManyPositionsInOnePass) {
    const char* texts[] = {"don't go, said e\u0301le\u0300ve", "\U0001F1EB\U0001F1F7 flag a\u2032b c",
                           "\U0001F468\u200D\U0001F469\u200D\U0001F467 family  ٤٢ x", "  ", "", "x\xFF y z"};
    for (const char* text : texts) {
        const std::string_view t(text);
        std::vector<std::size_t> positions;
        // Runs one past the end on purpose: a position beyond the text must be accepted by both
        // counters.
        for (std::size_t p = 0; p <= t.size() + 1; ++p) positions.push_back(p);
        std::vector<std::size_t> alone;
        for (std::size_t p : positions) alone.push_back(SSMLProcessorSteps::countWordsBeforeIndex(t, p));
        EXPECT_EQ(SSMLProcessorSteps::countWordsBeforeIndices(t, positions), alone) << text;
    }
}

// A long document with a pronunciation for every tenth word: each override names its own word.
TEST(SSMLProcessor, OverridesOfALongDocumentNameTheirWords) {
    std::string ssml;
    const int words = 40000;
    for (int i = 0; i < words; ++i) {
        // Every tenth word is marked, starting with index 9, which gives 4000 overrides.
        ssml += i % 10 == 9 ? "<phoneme ph='t\u0259\u02C8me\u026Ato\u028A'>tomato</phoneme>" : "word";
        ssml += i % 20 == 19 ? ". " : " ";
    }
    const auto result = SSMLProcessor::process(ssml);
    // A fatal check, since the loop after it would pass without comparing anything if the list
    // were empty.
    ASSERT_EQ(result.phoneticOverrides.size(), static_cast<std::size_t>(words / 10));
    // The full stops after every twentieth word must not count as words, or the indices would
    // drift: the last override, k = 3999, has to name word 39999.
    for (std::size_t k = 0; k < result.phoneticOverrides.size(); ++k)
        ASSERT_EQ(result.phoneticOverrides[k].wordIndex, 10 * k + 9) << k;
}
