/*
 * Pins down how Japanese words become phonemes: kana readings, normalisation, spacing, and merging
 * by a word list. Calls on single words and strings need no dictionary, while the spacing test
 * runs phonemize over the tiny tokenizer. Results are compared exactly, so a change of one symbol
 * or space in the rules shows up here.
 */
#include <gtest/gtest.h>

#include "DuzudAdeve/TTS/FrontEnd/JapaneseCutlet.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseCutletRules.h"
#include "DuzudAdeve/tests/Japanese/JapaneseTestSupport.h"

using namespace DuzudAdeve;
namespace cutlet = DuzudAdeve::JapaneseCutlet;

namespace {

// A token's surface holds phonemes, not Japanese text, so the merge test can compare it directly.
std::vector<std::string> tokenSurfaces(const std::vector<cutlet::Token>& tokens) {
    std::vector<std::string> out;
    for (const auto& t : tokens) out.push_back(t.surface);
    return out;
}

}  // namespace

TEST(JapaneseCutlet, KanaReadingsFollowTheContextRules) {
    EXPECT_EQ(cutlet::kanaTableSize(), 189u);
    struct Case {
        cutlet::Word word;
        const char* phonemes;
    };
    // ん takes its sound from what follows: m before ば, ŋ before か, ɲ before に, n before た, and ɴ
    // before a vowel or at the end. ゝ and ゞ repeat the kana before them, ゞ with voicing, so ゞ
    // alone reads as nothing.
    const Case cases[] = {
        {{"きゃ", "きゃ"}, "kʲa"},
        {{"しぃ", "しぃ"}, "ɕi"},  // no entry: し's consonant, ぃ's vowel
        {{"っぁ", "っぁ"}, ""},
        {{"がっこう", "がっこう"}, "ɡaʔkoɯ"},
        {{"あっ", "あっ"}, "aʔ"},
        {{"さんば", "さんば"}, "samba"},
        {{"さんか", "さんか"}, "saŋka"},
        {{"さんに", "さんに"}, "saɲɲi"},
        {{"さんた", "さんた"}, "santa"},
        {{"さんあ", "さんあ"}, "saɴa"},
        {{"さん", "さん"}, "saɴ"},
        {{"かー", "かー"}, "kaː"},
        {{"ゃ", "ゃ"}, ""},
        {{"こゝ", "こゝ"}, "koko"},
        {{"かゞ", "かゞ"}, "kaɡa"},
        {{"か々", "か々"}, "ka"},
        {{"〃", "〃"}, ""},
        {{"ゞ", "ゞ"}, ""},
        {{"ふぁいと", "ふぁいと"}, "ɸaito"},
        {{"NHK", "NHK"}, "NHK"},            // ASCII words are copied
        {{"ok\r\n", "ok\r\n"}, "ok\r\n"},   // a CR LF pair counts as ASCII
        {{"漢", "漢", 2}, ""},              // a word of another category reads nothing
        {{"「", "「", cutlet::symbolType}, "\u201C"},
        {{"☃（", "☃（", cutlet::symbolType}, "☃("},  // symbols without an entry are copied
    };
    for (const auto& c : cases) EXPECT_EQ(cutlet::romajiWord(c.word), c.phonemes) << c.word.hira;
    EXPECT_EQ(cutlet::katakanaToHiragana("ガッコーヴヷヽヾ"), "がっこーゔヷヽヾ");
}

TEST(JapaneseCutlet, NormalisationAndHalfWidthForms) {
    EXPECT_EQ(cutlet::foldingHalfWidthForms("ｶﾞｷﾞ"), "ガギ");
    // The full-width tilde becomes a wave dash between these digits, which stay full-width; in the
    // next case it is left alone.
    EXPECT_EQ(cutlet::foldingHalfWidthForms("ｱ３～５ｲ"), "ア３〜５イ");
    EXPECT_EQ(cutlet::foldingHalfWidthForms("～ａ"), "～ａ");
    // A range mark between digits is spoken as から, in either tilde form; alone, as below, it stays
    // a mark.
    EXPECT_EQ(cutlet::normalize("３〜５個"), "三から五個");
    EXPECT_EQ(cutlet::normalize("3～5"), "三から五");
    EXPECT_EQ(cutlet::normalize("〜"), "〜");
    EXPECT_EQ(cutlet::normalize("ㇰㇱ"), "クシ");
    EXPECT_EQ(cutlet::normalize("2024年"), "二千二十四年");
    // Digits of other scripts count, such as Arabic-Indic three, but kanji numerals and fractions
    // do not.
    EXPECT_TRUE(cutlet::isDecimalDigit("５"));
    EXPECT_TRUE(cutlet::isDecimalDigit("٣"));
    EXPECT_FALSE(cutlet::isDecimalDigit("五"));
    EXPECT_FALSE(cutlet::isDecimalDigit("½"));
}

TEST(JapaneseCutlet, SpacingOfWordsAndPunctuation) {
    const cutlet::WordList none;
    // An opening mark takes its space before it and a closing mark after it, so neither is parted
    // from 猫.
    EXPECT_EQ(cutlet::phonemize("私は「猫」が好き", DuzudAdeve::testing::tinyTokenizer(), none), "βataɕi βa “neko” ɡa sɨkʲi");
    EXPECT_EQ(cutlet::phonemize("（猫）", DuzudAdeve::testing::tinyTokenizer(), none), "«neko»");
    EXPECT_EQ(cutlet::phonemize("今日は天気です。", DuzudAdeve::testing::tinyTokenizer(), none), "kʲoː βa teŋkʲi desɨ.");
    EXPECT_EQ(cutlet::phonemize("３〜５個", DuzudAdeve::testing::tinyTokenizer(), none), "saɴ kaɾa ɡo ko");
    EXPECT_EQ(cutlet::phonemize("", DuzudAdeve::testing::tinyTokenizer(), none), "");

    // Each pair is input and expected output. A space beside ʔ goes when a sound stands on its
    // other side, but stays after ? or …, before an opening quote, and at the very start.
    const std::pair<const char*, const char*> glottal[] = {
        {"a ʔ", "aʔ"}, {"? ʔ", "? ʔ"}, {"\u2026 ʔ", "\u2026 ʔ"}, {" ʔ", " ʔ"}, {"ʔ a", "ʔa"},
        {"ʔ «", "ʔ «"}, {"ʔ \u201C", "ʔ \u201C"}, {"ʔ ", "ʔ"},  {"a b", "a b"},
    };
    for (const auto& [in, out] : glottal) EXPECT_EQ(cutlet::removingSpacesAroundGlottalStop(in), out) << in;
}

TEST(JapaneseCutlet, MergesWordsTheListNames) {
    const std::vector<cutlet::Word> words = {{"東京", "とーきょー"}, {"都", "と"}, {"に", "に"}};
    EXPECT_EQ(tokenSurfaces(cutlet::romajiTokens(words, cutlet::WordList({"東京都"}))), (std::vector<std::string>{"toːkʲoːto", "ɲi"}));
    // The longest prefix first.
    EXPECT_EQ(tokenSurfaces(cutlet::romajiTokens(words, cutlet::WordList({"東京都", "東京都に"}))),
              (std::vector<std::string>{"toːkʲoːtoɲi"}));
    // Only words of one category merge.
    const std::vector<cutlet::Word> mixed = {{"東京", "とーきょー"}, {"都", "都", 2}};
    // 都 in category 2 reads as nothing, yet it still yields its own token with an empty surface.
    EXPECT_EQ(tokenSurfaces(cutlet::romajiTokens(mixed, cutlet::WordList({"東京都"}))), (std::vector<std::string>{"toːkʲoː", ""}));
    // A sokuon left in a symbol word is dropped from its phonemes.
    EXPECT_EQ(tokenSurfaces(cutlet::romajiTokens({{"っ", "っ", cutlet::symbolType}}, cutlet::WordList())), (std::vector<std::string>{""}));
}
