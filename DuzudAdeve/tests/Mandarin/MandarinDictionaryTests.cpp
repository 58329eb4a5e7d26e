/*
 * Checks the tables behind Mandarin reading: pinyin dictionary, custom lexicon, Jieba HMM,
 * polyphone catalogue and BERT tokenizer. Binary inputs are built in memory by small byte writers
 * that mirror the record layouts, so a test can cut or corrupt a record at an exact byte. Refusals
 * are compared by their full message, which fixes both the wording and the order in which a parser
 * checks its input. File loading is tried on scratch folders, and lookups run on tables of a few
 * entries whose results can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinInternals.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace DuzudAdeve {
namespace {

using MandarinPinyinNormalizer::Syllable;
using Token = MandarinCustomLexicon::Token;

// Bytes go out lowest first whatever the host's order, as the shift takes the value and not its
// memory: 0x597D becomes 7D 59 00 00. The shift binds tighter than the mask, so each turn moves
// the wanted byte down and then cuts it out.
std::string u32(std::uint32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
    return out;
}
// Takes the float's bit pattern unchanged, so a value read back from the table is the same float
// and not a rounded one.
std::string f32(float value) { return u32(std::bit_cast<std::uint32_t>(value)); }
// Layout is one count byte, then for each reading a length byte and its UTF-8 bytes. Lengths count
// bytes, not letters: "hǎo" is written with length 4 because ǎ takes two. A single byte holds each
// length, so a reading must stay under 256 bytes.
std::string readings(std::initializer_list<std::string> list) {
    std::string out(1, static_cast<char>(list.size()));
    for (const auto& r : list) out += static_cast<char>(r.size()) + r;
    return out;
}
// The phrase carries a two-byte length, low byte first, again in bytes: "你好" starts with 06 00.
// The readings follow directly, with no separator.
std::string phraseRecord(const std::string& phrase, std::initializer_list<std::string> list) {
    return std::string{static_cast<char>(phrase.size() & 0xFF), static_cast<char>(phrase.size() >> 8)} + phrase + readings(list);
}

// Turns a throw into text that can be compared. A call that does not throw yields "(no error)", so
// a missing refusal shows up as an ordinary mismatch with the expected message beside it.
template <class F>
std::string errorText(F&& f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

// MARK: - Pinyin dictionary

TEST(MandarinPinyinDict, ParsesRecordsAndRefusesDamagedOnes) {
    // U+4E00 is given twice; the later record replaces the earlier one instead of adding to it, so
    // only yí is left.
    const auto singles = MandarinPinyinDict::parseSingles(u32(0x597D) + readings({"hǎo", "hào"}) + u32(0x4E00) +
                                                          readings({"yī"}) + u32(0x4E00) + readings({"yí"}));
    EXPECT_EQ(singles.at(0x597D), (std::vector<std::string>{"hǎo", "hào"}));
    EXPECT_EQ(singles.at(0x4E00), std::vector<std::string>{"yí"});
    // No bytes at all is a valid, empty table and not a truncated one.
    EXPECT_TRUE(MandarinPinyinDict::parseSingles("").empty());
    // A reading of length zero is legal: 空 has count 1 and one empty string, which is kept so that
    // the number of readings stays as written.
    const auto phrases = MandarinPinyinDict::parsePhrases(phraseRecord("你好", {"nǐ", "hǎo"}) + phraseRecord("空", {""}));
    EXPECT_EQ(phrases.at("你好"), (std::vector<std::string>{"nǐ", "hǎo"}));
    EXPECT_EQ(phrases.at("空"), std::vector<std::string>{""});

    // Each blob runs out at a later stage than the one before: no count byte after the code point;
    // two readings announced but bytes for one; a length of 5 with three bytes left; and a
    // complete payload whose C3 is followed by 28, which is no UTF-8 continuation byte.
    const std::pair<std::string, std::string> badSingles[] = {
        {u32(0x597D), "singles"},
        {u32(0x597D) + std::string("\x02\x03", 2) + "hao", "singles pinyin"},
        {u32(0x597D) + std::string("\x01\x05", 2) + "hao", "singles pinyin payload"},
        {u32(0x597D) + std::string("\x01\x02\xC3\x28", 4), "singles pinyin utf8"},
    };
    // The init-capture gives the lambda a reference of its own, since not every compiler lets a
    // structured binding be captured by name.
    for (const auto& [bytes, field] : badSingles)
        EXPECT_EQ(errorText([&bytes = bytes] { MandarinPinyinDict::parseSingles(bytes); }),
                  "Mandarin G2P dict " + field + " is truncated");
    // The explicit sizes keep the zero bytes, at which a plain literal would end. A length with
    // nothing behind it is reported as "phrases", one with too few bytes behind it as "phrases
    // payload". The last record is 7 bytes (02 00, ab, 01, 01, a); cutting it to 6 removes the
    // reading's only letter.
    const std::pair<std::string, std::string> badPhrases[] = {
        {std::string("\x02\x00", 2), "phrases"},
        {std::string("\x09\x00", 2) + "abc", "phrases payload"},
        {std::string("\x02\x00\xC3\x28\x00", 5), "phrases utf8"},
        {phraseRecord("ab", {"a"}).substr(0, 6), "phrases pinyin payload"},
    };
    for (const auto& [bytes, field] : badPhrases)
        EXPECT_EQ(errorText([&bytes = bytes] { MandarinPinyinDict::parsePhrases(bytes); }),
                  "Mandarin G2P dict " + field + " is truncated");
}

TEST(MandarinPinyinDict, CountsTheLongestPhrase) {
    // Without phrases the answer is 1, not 0.
    EXPECT_EQ(MandarinPinyinDict({}, {}).maxPhraseCharCount(), 1u);
    // The length is counted in characters: 自行车道 is 12 bytes but gives 4.
    MandarinPinyinDict::Phrases phrases{{"你好", {"nǐ", "hǎo"}}, {"自行车道", {"zì", "xíng", "chē", "dào"}}};
    EXPECT_EQ(MandarinPinyinDict(phrases, {}).maxPhraseCharCount(), 4u);
}

// MARK: - Custom lexicon

TEST(MandarinCustomLexicon, ParsesPinyinAndBopomofoTokens) {
    // Comment and blank lines add no entry. A token of letters and a digit is split into base and
    // tone, while one opened by "@" keeps the rest as written, so 是 holds ㄕ十2 in the same symbols
    // that the bopomofo map produces.
    const auto lexicon = MandarinCustomLexicon::parse("# mine\n重要 zhong4 yao4\n\n是 @ㄕ十2\n");
    EXPECT_EQ(lexicon.count(), 2u);
    EXPECT_EQ(lexicon.maxKeyCharCount(), 2u);
    EXPECT_EQ(lexicon.entries().at("重要"),
              (std::vector<Token>{Token::makeSyllable({"zhong", 4, false}), Token::makeSyllable({"yao", 4, false})}));
    EXPECT_EQ(lexicon.entries().at("是"), std::vector<Token>{Token::makeBopomofo("ㄕ十2")});
    EXPECT_TRUE(MandarinCustomLexicon::parse("").isEmpty());
    // An empty lexicon reports 0 here, unlike the pinyin dictionary, whose smallest answer is 1.
    EXPECT_EQ(MandarinCustomLexicon::parse("# only\n\n  \n").maxKeyCharCount(), 0u);
}

TEST(MandarinCustomLexicon, NamesTheWordOrLineAtFault) {
    const std::pair<const char*, const char*> cases[] = {
        {"# c\n\n行", "MandarinCustomLexicon: line 3 has no tokens: '行'"},
        {"a1 a1\n# x\n\n\n a1 b1", "MandarinCustomLexicon: duplicate word 'a1' on line 5"},
        {"行 @", "MandarinCustomLexicon: '行' has a bare '@' token"},
        {"行 @ㄏx2", "MandarinCustomLexicon: '行' bopomofo token contains char 'x' that is not in the v1.1-zh vocab"},
        {"行 hang", "MandarinCustomLexicon: '行' has invalid pinyin token 'hang' (expected base+tone-digit, e.g. 'zi4')"},
        {"嗯 ng5", "MandarinCustomLexicon: '嗯' token 'ng5' parsed but MandarinBopomofoMap can't encode it"},
    };
    for (const auto& [text, message] : cases) {
        // Caught by its own type because the kind is checked as well, and because text() is the
        // bare message; what(), compared below, puts "KokoroAne input processing failed: " in
        // front.
        try {
            MandarinCustomLexicon::parse(text);
            ADD_FAILURE() << text;
        } catch (const KokoroAneError& error) {
            EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
            EXPECT_EQ(error.text(), message);
        }
    }
    // These lexicons are built from ready token lists, so there is no line to name and the
    // messages give just the word.
    EXPECT_EQ(errorText([] { MandarinCustomLexicon(MandarinCustomLexicon::TokenTexts{{"", {"a1"}}}); }),
              "KokoroAne input processing failed: MandarinCustomLexicon: empty word");
    EXPECT_EQ(errorText([] { MandarinCustomLexicon(MandarinCustomLexicon::TokenTexts{{"行", {}}}); }),
              "KokoroAne input processing failed: MandarinCustomLexicon: '行' has no tokens");
    EXPECT_EQ(errorText([] { MandarinCustomLexicon(MandarinCustomLexicon::TokenTexts{{"行", {""}}}); }),
              "KokoroAne input processing failed: MandarinCustomLexicon: '行' has an empty token");
}

TEST(MandarinCustomLexicon, MatchesTheLongestWordAndMerges) {
    // Both words start with 自行, which makes the length of the remaining text decide between them.
    const auto lexicon = MandarinCustomLexicon::parse("自行车 zi4 xing2 che1\n自行 zi4 xing2\n");
    const std::vector<std::string_view> three{"自", "行", "车"};
    const auto whole = lexicon.longestMatch(three, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->length, 3u);
    const std::vector<std::string_view> two{"自", "行"};
    // With two characters left 自行车 no longer fits, so the search falls back to 自行.
    const auto part = lexicon.longestMatch(two, 0);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->length, 2u);
    // No word starts with 行, so index 1 finds nothing. Index 2 equals the size of the list and has
    // to give no match instead of reading past the end.
    EXPECT_FALSE(lexicon.longestMatch(two, 1));
    EXPECT_FALSE(lexicon.longestMatch(two, 2));
    EXPECT_FALSE(MandarinCustomLexicon::empty().longestMatch(two, 0));

    const auto mine = MandarinCustomLexicon::parse("行长 hang2 zhang3\n");
    const auto theirs = MandarinCustomLexicon::parse("行长 xing2 zhang3\n银 yin2\n");
    // On a word held by both, the argument's entry wins: 行长 takes xing2 from theirs, and the count
    // is 2 because the shared word is not doubled.
    const auto merged = mine.merged(theirs);
    EXPECT_EQ(merged.count(), 2u);
    EXPECT_EQ(merged.entries().at("行长").front().syllable, (Syllable{"xing", 2, false}));
}

TEST(MandarinCustomLexicon, LoadsFilesAndRefusesOnesThatAreNotUTF8) {
    platform::testing::ScratchFolder dir("mandarin");
    const auto good = dir.path() / "good.txt";
    // The stream is a temporary that dies at the end of the statement. That closes and flushes the
    // file, so load on the next line sees its whole content.
    std::ofstream(good) << "行长 hang2 zhang3\n";
    EXPECT_EQ(MandarinCustomLexicon::load(good).count(), 1u);
    const auto bad = dir.path() / "bad.txt";
    // C3 opens a two-byte character and 28 cannot finish it. The otherwise proper "a1" token shows
    // that the encoding is what gets the file refused.
    std::ofstream(bad, std::ios::binary) << "\xC3\x28 a1\n";
    EXPECT_EQ(errorText([&] { MandarinCustomLexicon::load(bad); }),
              "KokoroAne input processing failed: MandarinCustomLexicon: file is not valid UTF-8 at " + bad.string());
}

// MARK: - Jieba HMM

MandarinJiebaHmmTables smallTables(MandarinJiebaHmmTables::Emissions emit = {}) {
    // States are ordered begin, middle, end, single, in both rows and columns. -3.14e38 marks what
    // cannot happen, such as begin followed by begin or a run opening in the middle; it is near
    // the lowest value a float can hold, so it stays finite when the tables are encoded as 32-bit
    // floats.
    return MandarinJiebaHmmTables({-0.26, -3.14e38, -3.14e38, -1.47},
                                  {{-3.14e38, -0.92, -0.51, -3.14e38},
                                   {-3.14e38, -1.26, -0.33, -3.14e38},
                                   {-0.59, -3.14e38, -3.14e38, -0.81},
                                   {-0.72, -3.14e38, -3.14e38, -0.67}},
                                  std::move(emit));
}

TEST(MandarinJiebaHmm, RefusesDamagedTablesInOrder) {
    const std::string start = f32(-1) + f32(-2) + f32(-3) + f32(-4);
    const std::string trans(64, '\0');
    // The second case has both tables short, yet the start table is named: sizes are checked in
    // the order start, trans, emit. An emission record is 20 bytes, a code point and four floats,
    // so 21 bytes cannot be divided. The last two have a proper size but hold a value above
    // U+10FFFF and a surrogate, neither of which is a character.
    const std::pair<std::array<std::string, 3>, std::string> cases[] = {
        {{start.substr(1), trans, ""}, "Jieba HMM table start has size 15 bytes, expected 16"},
        {{start.substr(1), trans.substr(4), ""}, "Jieba HMM table start has size 15 bytes, expected 16"},
        {{start, trans.substr(4), ""}, "Jieba HMM table trans has size 60 bytes, expected 64"},
        {{start, trans, std::string(21, '\0')}, "Jieba HMM table emit (size not a multiple of 20) is truncated"},
        {{start, trans, u32(0x4E00) + std::string(16, '\0') + u32(0x110000) + std::string(16, '\0')},
         "Jieba HMM table emit codepoint U+110000 is truncated"},
        {{start, trans, u32(0xD800) + std::string(16, '\0')}, "Jieba HMM table emit codepoint U+d800 is truncated"},
    };
    for (const auto& [files, message] : cases)
        EXPECT_EQ(errorText([&files = files] { MandarinJiebaHmmTables(files[0], files[1], files[2]); }), message);
    const MandarinJiebaHmmTables empty(start, trans, "");
    EXPECT_TRUE(empty.emit().empty());
    EXPECT_EQ(empty.start()[3], -4.0);
    // As with single readings, the later record for a code point wins. The rows are looked up by
    // the character's UTF-8 text, not by its number.
    const MandarinJiebaHmmTables later(start, trans, u32(0x4E00) + f32(1) + f32(2) + f32(3) + f32(4) + u32(0x4E00) +
                                                         f32(5) + f32(6) + f32(7) + f32(8));
    EXPECT_EQ(later.emit().at("一"), (MandarinJiebaHmmTables::Row{5, 6, 7, 8}));
}

TEST(MandarinJiebaHmm, EncodedTablesReadBackExactly) {
    // The emissions are sums of powers of two that a float holds exactly, so they can be compared
    // directly after the round trip.
    const auto tables = smallTables({{"一", {-1.5, -2.25, -3.125, -0.5}}, {"丁", {-8, -9, -10, -11}}});
    const auto files = tables.encoded();
    // The encoded rows open with 一, U+4E00, the lower of the two code points.
    EXPECT_EQ(files.emit.substr(0, 4), u32(0x4E00));
    const MandarinJiebaHmmTables back(files.start, files.trans, files.emit);
    EXPECT_EQ(back.emit(), tables.emit());
    for (int s = 0; s < 4; ++s) {
        // Values such as -0.26 have no exact float, so the expected value is narrowed to float and
        // widened again, as the encoding does.
        EXPECT_EQ(back.start()[s], static_cast<double>(static_cast<float>(tables.start()[s])));
        for (int t = 0; t < 4; ++t) EXPECT_EQ(back.trans()[s][t], static_cast<double>(static_cast<float>(tables.trans()[s][t])));
    }
}

TEST(MandarinJiebaHmm, CutsByTheBestStatePath) {
    // Each character strongly favours one state: 我 single, 喜 begin, 欢 end.
    const MandarinJiebaHmm hmm(smallTables({{"我", {-9, -9, -9, -0.1}},
                                            {"喜", {-0.1, -9, -9, -9}},
                                            {"欢", {-9, -9, -0.1, -9}}}));
    EXPECT_TRUE(MandarinJiebaHmmInternals::segment(hmm, "").empty());
    EXPECT_EQ(MandarinJiebaHmmInternals::segment(hmm, "X"), std::vector<std::string>{"X"});
    // Single, begin, end scores (-1.47 - 0.1) + (-0.72 - 0.1) + (-0.51 - 0.1) = -3.00. Begin,
    // middle, end, which would keep the three together, comes to -19.61.
    EXPECT_EQ(MandarinJiebaHmmInternals::segment(hmm, "我喜欢"), (std::vector<std::string>{"我", "喜欢"}));
    // Characters without emissions are cut by the start and transition values alone.
    EXPECT_EQ(MandarinJiebaHmmInternals::segment(hmm, "甲乙"), (std::vector<std::string>{"甲乙"}));
    // Equal end and single scores close a word; start values of middle and end change nothing.
    const MandarinJiebaHmm flat(MandarinJiebaHmmTables({0, 5, 5, 0}, std::vector(4, std::vector<double>(4, 0.0)), {}));
    EXPECT_EQ(MandarinJiebaHmmInternals::segment(flat, "甲乙"), (std::vector<std::string>{"甲乙"}));
}

// MARK: - Polyphone catalogue and tokenizer

TEST(MandarinPolyphoneCatalog, ReadsLabelsInCodePointOrder) {
    using I = MandarinPolyphoneCatalogInternals;
    // Labels are sorted by code point and candidates are indexes into that sorted list; ˇ (U+02C7)
    // comes before ˋ (U+02CB). The carriage returns do not end up in the labels.
    const MandarinPolyphoneCatalog forward("好 ㄏㄠˇ\r\n好 ㄏㄠˋ\n");
    EXPECT_EQ(I::chars(forward), std::vector<std::string>{"好"});
    EXPECT_EQ(I::labels(forward), (std::vector<std::string>{"ㄏㄠˇ", "ㄏㄠˋ"}));
    EXPECT_EQ(*I::candidates(forward, "好"), (std::vector<int>{0, 1}));
    // Candidates keep the order of the file while labels are sorted, hence {1, 0}. The repeated
    // ㄏㄠˇ line adds no second candidate, a tab separates as well as a space, and the space after
    // ㄒㄧㄥˊ is dropped.
    const MandarinPolyphoneCatalog backward("# note\n好\tㄏㄠˋ\n好 ㄏㄠˇ\n好 ㄏㄠˇ\n行 ㄒㄧㄥˊ \n");
    EXPECT_EQ(*I::candidates(backward, "好"), (std::vector<int>{1, 0}));
    EXPECT_EQ(I::charIndex(backward, "行"), 1);
    // An unlisted character gives a null pointer, not an empty list. There are three labels, so 3
    // is the first index past the end, and it gives no value just as -1 does.
    EXPECT_EQ(I::candidates(backward, "不"), nullptr);
    EXPECT_EQ(I::bopomofo(backward, -1), std::nullopt);
    EXPECT_EQ(I::bopomofo(backward, 3), std::nullopt);
    EXPECT_EQ(I::bopomofoDigitForm(backward, 0), "ㄏㄠ3");
    EXPECT_TRUE(I::labels(MandarinPolyphoneCatalog("# a\r\n\r\n")).empty());
    // The closing mark turns into a digit. No mark means tone 1, but an empty label stays empty
    // instead of becoming "1".
    EXPECT_EQ(I::toneDigitForm("ㄏㄠˇ"), "ㄏㄠ3");
    EXPECT_EQ(I::toneDigitForm("ㄉㄜ˙"), "ㄉㄜ5");
    EXPECT_EQ(I::toneDigitForm("ㄇㄚ"), "ㄇㄚ1");
    EXPECT_EQ(I::toneDigitForm(""), "");
    EXPECT_EQ(errorText([] { MandarinPolyphoneCatalog("好好 ㄏㄠˇ"); }),
              "POLYPHONIC_CHARS.txt parse error: expected single hanzi in column 1, got '好好'");
    EXPECT_EQ(errorText([] { MandarinPolyphoneCatalog("  好  "); }),
              "POLYPHONIC_CHARS.txt parse error: expected '<hanzi><sep><bopomofo>', got '好'");
}

TEST(MandarinBertTokenizer, EncodesOneTokenPerCharacter) {
    using I = MandarinBertTokenizerInternals;
    // Ids need not be contiguous; the tokenizer takes them from the map as given.
    const MandarinBertTokenizer tokenizer({{"[PAD]", 0}, {"[UNK]", 100}, {"[CLS]", 101}, {"[SEP]", 102}, {"银", 103},
                                           {"行", 104}, {"长", 105}});
    // [CLS] takes position 0, so character i sits at i + 1. Three characters with [CLS] and [SEP]
    // make five tokens, and the other three places are padding with mask 0.
    const auto three = I::encode(tokenizer, {"银", "行", "长"}, 8);
    EXPECT_EQ(three.inputIds, (std::vector<std::int32_t>{101, 103, 104, 105, 102, 0, 0, 0}));
    EXPECT_EQ(three.attentionMask, (std::vector<std::int32_t>{1, 1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(three.tokenTypeIds, std::vector<std::int32_t>(8, 0));
    EXPECT_EQ(three.tokenPositionForChar, (std::vector<int>{1, 2, 3}));
    const std::vector<std::string_view> ten(10, "行");
    // Of the window's 8 places two go to [CLS] and [SEP], so six characters survive. The position
    // list is cut along with them: a character past its end has no token that could be asked
    // about.
    const auto cut = I::encode(tokenizer, ten, 8);
    EXPECT_EQ(cut.inputIds, (std::vector<std::int32_t>{101, 104, 104, 104, 104, 104, 104, 102}));
    EXPECT_EQ(cut.tokenPositionForChar.size(), 6u);
    EXPECT_EQ(I::encode(tokenizer, {}, 4).inputIds, (std::vector<std::int32_t>{101, 102, 0, 0}));
    EXPECT_EQ(I::encode(tokenizer, {"好"}, 4).inputIds[1], 100);
}

TEST(MandarinBertTokenizer, LoadsVocabularyFiles) {
    using I = MandarinBertTokenizerInternals;
    platform::testing::ScratchFolder dir("mandarin");
    const auto vocab = dir.path() / "vocab.txt";
    // A token's id is its line number counted from zero. The blank line is therefore kept as an
    // empty token with id 4; skipping it would move 行 from 5 to 4 and shift what follows.
    std::ofstream(vocab) << "[PAD]\n[UNK]\r\n[CLS]\n[SEP]\n\n行\n";
    const auto tokenizer = MandarinBertTokenizer::load(vocab);
    EXPECT_EQ(I::vocab(tokenizer).size(), 6u);
    EXPECT_EQ(I::vocab(tokenizer).at(""), 4);
    // The ids come in the order [CLS], [SEP], [PAD], [UNK].
    EXPECT_EQ(I::specialIds(tokenizer), (std::array<std::int32_t, 4>{2, 3, 0, 1}));
    std::ofstream(vocab, std::ios::trunc) << "[CLS]\n[SEP]\n[UNK]\n";
    EXPECT_EQ(errorText([&] { MandarinBertTokenizer::load(vocab); }), "BERT vocab is missing required special token '[PAD]'");
    // With no tokens at all, [CLS] is the first one found missing.
    std::ofstream(vocab, std::ios::trunc) << "";
    EXPECT_EQ(errorText([&] { MandarinBertTokenizer::load(vocab); }), "BERT vocab is missing required special token '[CLS]'");
}

}  // namespace
}  // namespace DuzudAdeve
