/*
 * Tests the rules that turn pinyin syllables and digits into what is spoken: bopomofo encoding,
 * erhua folding, tone change, pinyin parsing and number reading. Most tests are tables of input
 * and expected output run through one call. The erhua and tone rules edit their list in place, so
 * those loops work on a copy of the case. Lists of foldable flags and characters run parallel to
 * the syllables, and folding has to shrink them together before the tone rules use them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinRules.h"

namespace DuzudAdeve {
namespace {

using MandarinPinyinNormalizer::Syllable;

Syllable syl(std::string base, int tone, bool erhua = false) { return {std::move(base), tone, erhua}; }

std::vector<Syllable> syllables(std::initializer_list<std::pair<const char*, int>> list) {
    std::vector<Syllable> out;
    for (const auto& [base, tone] : list) out.push_back(syl(base, tone));
    return out;
}

// Leaves out base and erhua, so the tone tests compare nothing but what the tone rules may change.
std::vector<int> tones(const std::vector<Syllable>& list) {
    std::vector<int> out;
    for (const auto& s : list) out.push_back(s.tone);
    return out;
}

TEST(MandarinBopomofoMap, EncodesTheWorkedSyllables) {
    // An expected value of nullopt means the syllable has no encoding, which is different from an
    // empty string.
    struct Case {
        const char* syllable;
        int tone;
        bool erhua;
        std::optional<std::string> expected;
    };
    // The written u stands for ü after j and q, so ju gives ㄐㄩ and qun ㄑ云, while dun gives ㄉ文. The
    // i differs as well: ㄕ十 in shi, ㄗㄭ in zi, ㄒㄧ in xi. Tone 0 adds no digit, and erhua puts ㄦ
    // between the final and the digit. A bare "un" has no encoding, since it needs an initial
    // before it.
    const Case cases[] = {
        {"zhong", 1, false, "ㄓ中1"}, {"shi", 4, false, "ㄕ十4"}, {"zi", 4, false, "ㄗㄭ4"},   {"yi", 1, false, "ㄧ1"},
        {"yuan", 2, false, "元2"},     {"ju", 1, false, "ㄐㄩ1"},  {"jue", 2, false, "ㄐ月2"},  {"lv", 4, false, "ㄌㄩ4"},
        {"gui", 4, false, "ㄍ为4"},    {"liu", 2, false, "ㄌ又2"}, {"er", 2, false, "ㄦ2"},     {"hua", 1, true, "ㄏ穵ㄦ1"},
        {"n", 2, false, "ㄋ2"},        {"ng", 2, false, std::nullopt}, {"hm", 2, false, std::nullopt},
        {"yo", 1, false, std::nullopt}, {"ma", 0, false, "ㄇㄚ"},  {"ma", 5, false, "ㄇㄚ5"},   {"ri", 4, false, "ㄖ十4"},
        {"ci", 2, false, "ㄘㄭ2"},     {"xi", 1, false, "ㄒㄧ1"},  {"wu", 3, false, "ㄨ3"},     {"wo", 3, false, "我3"},
        {"you", 3, false, "又3"},      {"qun", 2, false, "ㄑ云2"}, {"dun", 4, false, "ㄉ文4"},  {"un", 4, false, std::nullopt},
        {"", 1, false, std::nullopt},  {"xing", 2, false, "ㄒ应2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MandarinBopomofoMap::encode(c.syllable, c.tone, c.erhua), c.expected) << c.syllable << c.tone;
}

TEST(MandarinBopomofoMap, TablesHaveTheirSizes) {
    // Exact sizes, so an entry added to or lost from a table fails here even if no worked syllable
    // uses it.
    EXPECT_EQ(MandarinBopomofoMap::initials().size(), 21u);
    EXPECT_EQ(MandarinBopomofoMap::initialMap().size(), 21u);
    EXPECT_EQ(MandarinBopomofoMap::finalMap().size(), 38u);
    EXPECT_EQ(MandarinBopomofoMap::allowedPunctuation().size(), 15u);
    // The lookup spelling drops the silent y and writes ü as v, which is how yuan comes to be
    // encoded by one final symbol.
    EXPECT_EQ(MandarinBopomofoMap::normalizePinyinForLookup("yuan"), "van");
    EXPECT_EQ(MandarinBopomofoMap::normalizePinyinForLookup(""), "");
}

TEST(MandarinErhua, MergesEveryFoldableErIntoTheSyllableBefore) {
    struct Case {
        std::vector<Syllable> in;
        std::vector<Syllable> out;
    };
    // An er folds into the syllable before it unless there is none, that syllable is itself er, or
    // it has already taken one: a er er becomes a folded a and a separate er. Where another
    // syllable comes between, two ers in one list both fold.
    const Case cases[] = {
        {{syl("hua", 1), syl("er", 2)}, {syl("hua", 1, true)}},
        {{syl("er", 2), syl("hua", 1)}, {syl("er", 2), syl("hua", 1)}},
        {{syl("er", 2), syl("er", 5)}, {syl("er", 2), syl("er", 5)}},
        {{syl("a", 1), syl("er", 2), syl("er", 5)}, {syl("a", 1, true), syl("er", 5)}},
        {{syl("a", 1), syl("er", 2), syl("b", 1), syl("er", 5)}, {syl("a", 1, true), syl("b", 1, true)}},
        {{syl("er", 2)}, {syl("er", 2)}},
    };
    for (const auto& c : cases) {
        // merge shortens the list it is given, so the case is copied to stay intact.
        auto list = c.in;
        MandarinErhua::merge(list);
        EXPECT_EQ(list, c.out);
    }
}

TEST(MandarinErhua, FoldsOnlyErsThatMayFold) {
    // 十二: the er of the digit 二 stays a syllable; 一点儿: the er read from 儿 folds.
    auto twelve = syllables({{"shi", 2}, {"er", 4}});
    // One flag per syllable tells whether it may be folded; the spelling alone cannot tell 二 from
    // 儿.
    std::vector<bool> twelveFoldable{false, false};
    MandarinErhua::merge(twelve, twelveFoldable);
    EXPECT_EQ(twelve, syllables({{"shi", 2}, {"er", 4}}));
    auto bit = syllables({{"yi", 4}, {"dian", 3}, {"er", 5}});
    std::vector<bool> bitFoldable{false, false, true};
    MandarinErhua::merge(bit, bitFoldable);
    EXPECT_EQ(bit, (std::vector<Syllable>{syl("yi", 4), syl("dian", 3, true)}));
    // The flag of the folded er is removed with its syllable, so flag i still belongs to syllable
    // i.
    EXPECT_EQ(bitFoldable, (std::vector<bool>{false, false}));
}

TEST(MandarinToneSandhi, PlainVariant) {
    struct Case {
        std::vector<Syllable> in;
        std::vector<int> out;
    };
    // bu4 turns to 2 before a fourth tone only: in 不对不起 the first changes and the second, before
    // qi3, does not. yi1 turns to 2 before a fourth tone and to 4 before the first tone, and is
    // left alone at the end or before a neutral tone. A third tone changes when the next syllable
    // is third too, so 3 3 3 gives 2 2 3; working from the right on changed tones would give 3 2
    // 3. A neutral syllable in between breaks the chain.
    const Case cases[] = {
        {syllables({{"bu", 4}, {"shi", 4}}), {2, 4}},
        {syllables({{"bu", 4}, {"dui", 4}, {"bu", 4}, {"qi", 3}}), {2, 4, 4, 3}},
        {syllables({{"yi", 1}, {"ge", 4}}), {2, 4}},
        {syllables({{"yi", 1}, {"tian", 1}}), {4, 1}},
        {syllables({{"ni", 3}, {"yi", 1}}), {3, 1}},
        {syllables({{"yi", 1}, {"ge", 5}}), {1, 5}},
        {syllables({{"ni", 3}, {"hao", 3}}), {2, 3}},
        {syllables({{"wo", 3}, {"hen", 3}, {"hao", 3}}), {2, 2, 3}},
        {syllables({{"ni", 3}, {"de", 5}, {"hao", 3}}), {3, 5, 3}},
        {syllables({{"hao", 3}}), {3}},
    };
    for (const auto& c : cases) {
        auto list = c.in;
        MandarinToneSandhi::apply(list);
        EXPECT_EQ(tones(list), c.out) << list.front().base;
    }
}

// With the characters known, the rules of 一 and 不 change only syllables read from them: 医 and 衣 are yi1
// and 部 and 步 bu4 too, and keep their tones.
TEST(MandarinToneSandhi, YiAndBuRulesFollowTheCharacters) {
    // characters runs parallel to in: entry i is what syllable i was read from, or empty if that
    // is not known.
    struct Case {
        std::vector<Syllable> in;
        std::vector<std::string_view> characters;
        std::vector<int> out;
    };
    // The pairs share their syllables, so nothing but the character can decide: yi1 kao4 stays 1 4
    // for 依靠 and becomes 2 4 for 一靠.
    const Case cases[] = {
        {syllables({{"yi", 1}, {"sheng", 1}}), {"医", "生"}, {1, 1}},
        {syllables({{"yi", 1}, {"sheng", 1}}), {"一", "生"}, {4, 1}},
        {syllables({{"yi", 1}, {"kao", 4}}), {"依", "靠"}, {1, 4}},
        {syllables({{"yi", 1}, {"kao", 4}}), {"一", "靠"}, {2, 4}},
        {syllables({{"bu", 4}, {"fen", 4}}), {"部", "分"}, {4, 4}},
        {syllables({{"bu", 4}, {"shi", 4}}), {"不", "是"}, {2, 4}},
        {syllables({{"bu", 4}, {"zou", 4}}), {"步", "骤"}, {4, 4}},
        // Unknown characters (a lexicon's reading longer than its word) change nothing; third tones still do.
        {syllables({{"yi", 1}, {"ge", 4}}), {"", ""}, {1, 4}},
        {syllables({{"yi", 1}, {"ni", 3}, {"hao", 3}}), {"衣", "你", "好"}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        auto list = c.in;
        MandarinToneSandhi::apply(list, c.characters);
        EXPECT_EQ(tones(list), c.out) << c.characters.front() << c.characters.back();
    }
    // The characters follow the syllables through erhua: 一点儿 keeps 一 on its first syllable.
    auto bit = syllables({{"yi", 1}, {"dian", 3}, {"er", 2}});
    std::vector<bool> foldable{false, false, true};
    std::vector<std::string_view> characters{"一", "点", "儿"};
    // Folding 儿 removes its character as well as its syllable and flag. If it stayed, the
    // characters of later syllables would be off by one for the tone rules.
    MandarinErhua::merge(bit, foldable, characters);
    EXPECT_EQ(characters, (std::vector<std::string_view>{"一", "点"}));
    // 一 stands before diǎn, a third tone, and so turns to 4.
    MandarinToneSandhi::apply(bit, characters);
    EXPECT_EQ(tones(bit), (std::vector<int>{4, 3}));
}

TEST(MandarinToneSandhi, TaggedVariant) {
    using MandarinToneSandhiPOS::WordRange;
    // words are half-open ranges of syllable indexes, so {0, 2} covers syllables 0 and 1; tags
    // holds one part of speech per word.
    struct Case {
        std::vector<Syllable> in;
        std::vector<WordRange> words;
        std::vector<std::string> tags;
        std::vector<int> out;
    };
    // Word limits and tags change the outcome: yi1 ge4 stays 1 4 as two words tagged m and q, but
    // becomes 2 4 as one word. shi bu shi tagged v, d, v keeps its 4 in the middle, where the
    // plain rule would give 2. With no words at all third tones stay as they are, while yi1 before
    // a fourth tone still changes.
    const Case cases[] = {
        {syllables({{"shi", 4}, {"bu", 4}, {"shi", 4}}), {{0, 1}, {1, 2}, {2, 3}}, {"v", "d", "v"}, {4, 4, 4}},
        {syllables({{"yi", 1}, {"ge", 4}}), {{0, 1}, {1, 2}}, {"m", "q"}, {1, 4}},
        {syllables({{"yi", 1}, {"ge", 4}}), {{0, 2}}, {"m"}, {2, 4}},
        {syllables({{"ni", 3}, {"hao", 3}}), {{0, 1}, {1, 2}}, {"r", "a"}, {2, 3}},
        {syllables({{"lao", 3}, {"shu", 3}, {"hao", 3}}), {{0, 2}, {2, 3}}, {"n", "a"}, {2, 2, 3}},
        {syllables({{"ni", 3}, {"hao", 3}}), {}, {}, {3, 3}},
        {syllables({{"yi", 1}, {"ge", 4}}), {}, {}, {2, 4}},
        // A range reaching past the list counts up to its end.
        {syllables({{"ni", 3}, {"hao", 3}}), {{0, 5}}, {"x"}, {2, 3}},
    };
    for (const auto& c : cases) {
        auto list = c.in;
        MandarinToneSandhiPOS::apply(list, c.words, c.tags);
        EXPECT_EQ(tones(list), c.out) << list.front().base << " " << c.words.size();
    }
    // The second range starts where the list ends and has no tag of its own; neither may cause a
    // read past the end.
    auto one = syllables({{"ni", 3}});
    MandarinToneSandhiPOS::apply(one, {{0, 1}, {1, 2}}, {"m"});
    EXPECT_EQ(tones(one), std::vector<int>{3});
}

TEST(MandarinPinyinNormalizer, ReadsToneMarksAndDigits) {
    // ü is written v in the base whether or not it carries a tone mark, and a syllable without a
    // mark is neutral, tone 5. A letter followed by a combining macron is read just like the
    // composed ā.
    EXPECT_EQ(MandarinPinyinNormalizer::normalize("lǜ"), syl("lv", 4));
    EXPECT_EQ(MandarinPinyinNormalizer::normalize("nǚ"), syl("nv", 3));
    EXPECT_EQ(MandarinPinyinNormalizer::normalize("lüe"), syl("lve", 5));
    EXPECT_EQ(MandarinPinyinNormalizer::normalize("ma"), syl("ma", 5));
    EXPECT_EQ(MandarinPinyinNormalizer::normalize("ń"), syl("n", 2));
    EXPECT_EQ(MandarinPinyinNormalizer::normalize("a\u0304"), syl("a", 1));
    // The digit form is lowercased and split, but not checked to be a real syllable: zh1 passes.
    // Whether it can be spoken is decided later by the bopomofo map.
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("LÜ3"), syl("lv", 3));
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("ma5"), syl("ma", 5));
    EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm("zh1"), syl("zh", 1));
    // Refused are a missing base, a sign, tones outside 1 to 5, a missing digit and empty text.
    // Unlike normalize, a missing tone is not taken as neutral here.
    for (const char* bad : {"3", "ma-1", "ma0", "ma6", "ma", ""})
        EXPECT_EQ(MandarinPinyinNormalizer::parseDigitForm(bad), std::nullopt) << bad;
}

TEST(MandarinPinyinNormalizer, ReadsStandardBopomofoBackIntoPinyin) {
    // No mark is tone 1, and the neutral dot may stand before or after the syllable. Spelling
    // depends on the initial: ㄩㄝ alone is yue but jue after ㄐ, ㄨㄥ alone is weng but -ong after ㄓ,
    // and ㄕ alone gets the i that pinyin writes.
    const std::pair<const char*, Syllable> cases[] = {
        {"ㄒㄧㄥˊ", syl("xing", 2)}, {"ㄏㄤˊ", syl("hang", 2)},  {"ㄓㄤˇ", syl("zhang", 3)}, {"ㄏㄠˋ", syl("hao", 4)},
        {"ㄉㄜ˙", syl("de", 5)},     {"˙ㄉㄜ", syl("de", 5)},    {"ㄕ", syl("shi", 1)},      {"ㄐㄩㄝˊ", syl("jue", 2)},
        {"ㄌㄩˋ", syl("lv", 4)},     {"ㄦˊ", syl("er", 2)},      {"ㄩㄝˋ", syl("yue", 4)},   {"ㄨㄥ", syl("weng", 1)},
        {"ㄍㄨㄟˋ", syl("gui", 4)},  {"ㄓㄨㄥˋ", syl("zhong", 4)}, {"ㄒㄩㄥ", syl("xiong", 1)},
    };
    for (const auto& [label, expected] : cases) EXPECT_EQ(MandarinPinyinNormalizer::fromBopomofo(label), expected) << label;
    // A tone mark needs a syllable, ㄅ cannot stand without a final as ㄕ can, ㄧㄛ does not follow ㄏ,
    // and Latin letters are not bopomofo.
    for (const char* bad : {"", "ˊ", "ㄅ", "ㄏㄧㄛ", "ma"}) EXPECT_EQ(MandarinPinyinNormalizer::fromBopomofo(bad), std::nullopt) << bad;
}

// Years are read digit by digit, months and days as numbers with leading zeros dropped, and 号
// becomes 日. Currency words go behind the amount, and a fraction names its denominator first, so
// 3/4 is 四分之三. Closing zeros after the point vanish: 12.50 is 十二点五 and 3.0 just 三. A number too
// long for 64 bits is left as it was.
TEST(MandarinNumberNormalizer, ReadsDatesTimesMoneyAndNumbers) {
    // In the last row the literal is split after "\x01" because a hex escape takes in as many hex
    // digits as follow; joined to 12 it would be one different escape.
    const std::pair<const char*, const char*> cases[] = {
        {"2024年3月5号", "二零二四年三月五日"},
        {"2024/03/05", "二零二四年三月五日"},
        {"2024-3-5", "二零二四年三月五日"},
        {"1998年", "一九九八年"},
        {"2024年3月", "二零二四年三月"},
        {"12:05", "十二点五分"},
        {"08:00:30", "八点零分三十秒"},
        {"¥12.50", "十二点五元"},
        {"$3", "三美元"},
        {"€7", "七欧元"},
        {"£1.5", "一点五英镑"},
        {"50%", "百分之五十"},
        {"12.5%", "百分之十二点五"},
        {"3/4", "四分之三"},
        {"3.0", "三"},
        {"0.05", "零点零五"},
        {"10.10", "十点一"},
        {"共105人", "共一百零五人"},
        {"没有数字。", "没有数字。"},
        {"12345678901234567890", "12345678901234567890"},
        // Digits of other scripts are read by their value.
        {"２０２４年３月５日", "二零二四年三月五日"},
        {"１２", "十二"},
        // A date needs a word boundary after its day: a Han character right behind it is none.
        {"2024-3-5天", "二千零二十四-三-五天"},
        {"2024-3-5 天", "二零二四年三月五日 天"},
        {"a 3:30, b 1/2, c 50%.", "a 三点三十分, b 二分之一, c 百分之五十."},
        {"\x01" "12", "\x01十二"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(MandarinNumberNormalizer::normalize(in), out) << in;
}

TEST(MandarinNumberNormalizer, ManyNumbersInOneTextReadAsEachAlone) {
    // The rules run over the pieces of a text that can match, each rule over the pieces holding its marks;
    // a text holding the separator byte is read whole instead. Both ways give the same reading.
    std::string text = "2024年3月5日和12:05，50%与3/4，¥12.50、2024-3-5天、第2次、3.0和0.05。";
    // Adds the text column of the sentence table, so the comparison also covers longer mixed text
    // and not just the patterns listed above.
    std::ifstream sentences(std::string(DUZUDADEVE_EXAMPLES_DIR) + "/sentences/zh.tsv");
    for (std::string line; std::getline(sentences, line);)
        if (!line.empty() && !line.starts_with("#")) text += line.substr(0, line.find('\t'));
    const auto pieces = MandarinNumberNormalizer::normalize(text);
    // The byte added at the end forces the whole-text way. It stays in the output, so it is
    // checked and cut off before the two readings are compared.
    const auto whole = MandarinNumberNormalizer::normalize(text + "\x01");
    ASSERT_TRUE(whole.ends_with('\x01'));
    EXPECT_EQ(pieces, whole.substr(0, whole.size() - 1));
    // Two equal readings could still be equally wrong, so the start is also compared with fixed
    // words.
    EXPECT_TRUE(pieces.starts_with("二零二四年三月五日和十二点五分，百分之五十与四分之三，十二点五元、二千零二十四-三-五天、第二次、三和零点零五。"))
        << pieces;
}

TEST(MandarinNumberNormalizer, CardinalsAndDigits) {
    // Digits are read in groups of four: 10010000 is 1001 and 0000, hence 一千零一万. An empty group
    // leaves one 零 before a short rest, 一亿零五, but none before a full one, 一亿一千. A leading ten is
    // 十, inside a number 一十. At ten to the sixteenth the reading goes digit by digit.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "零"},           {10, "十"},           {15, "十五"},           {105, "一百零五"},
        {110, "一百一十"},    {1010, "一千零一十"},  {10000, "一万"},         {10001, "一万零一"},
        {10010, "一万零一十"}, {10010000, "一千零一万"}, {100000005, "一亿零五"}, {100001000, "一亿一千"},
        {-5, "负五"},        {20, "二十"},
        {10'000'000'000'000'000LL, "一零零零零零零零零零零零零零零零零"},
    };
    for (const auto& [value, words] : cases) EXPECT_EQ(MandarinNumberNormalizer::cardinal(value), words) << value;
    // A minus reads 负, a point 点, full-width and circled digits count by value, Han digits stay,
    // and the x is dropped.
    EXPECT_EQ(MandarinNumberNormalizer::digitString("1-2.３五①x"), "一负二点三五一");
    EXPECT_EQ(MandarinNumberNormalizer::intToHanzi("+12"), "十二");
    EXPECT_EQ(MandarinNumberNormalizer::intToHanzi(""), "");
    // One more than the largest 64-bit integer comes back unchanged. The smallest one does fit and
    // is read digit by digit; its magnitude has no positive 64-bit counterpart, so plain negation
    // would overflow.
    EXPECT_EQ(MandarinNumberNormalizer::intToHanzi("9223372036854775808"), "9223372036854775808");
    EXPECT_EQ(MandarinNumberNormalizer::intToHanzi("-9223372036854775808"), "负九二二三三七二零三六八五四七七五八零八");
    EXPECT_EQ(MandarinNumberNormalizer::decimal("12"), "十二");
    EXPECT_EQ(MandarinNumberNormalizer::decimal("1.00"), "一");
    // A group of zeros adds no words of its own; the 零 for the value 0 comes from cardinal.
    EXPECT_EQ(MandarinNumberNormalizer::fourDigitChunk(0, true), "");
}

}  // namespace
}  // namespace DuzudAdeve
