/*
 * Runs the whole path from Mandarin text to bopomofo phonemes, and its separate stages of
 * normalizing, segmenting and choosing polyphone readings. The early tests use a dictionary of a
 * few characters and a scripted neural model, so that each expected string can be worked out by
 * hand. The scripted model also records its inputs and call count, which shows what was asked as
 * well as what was answered. The last tests load the real tables and compare results with stored
 * segmentations and a table of sentences.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "platform/foundation/Text.h"
#include "platform/neural/testing/ScriptedModel.h"

namespace DuzudAdeve {
namespace {

using SegmentKind = MandarinG2PInternals::SegmentKind;

// The first reading of a character is the one used when nothing else decides, so the order inside
// the braces matters: 行 alone is xíng and 好 is hǎo. 嗯 is present with a reading that has no
// bopomofo encoding, which the tests of dropped syllables rely on.
MandarinPinyinDict smallDict() {
    MandarinPinyinDict::Singles singles{
        {U'你', {"nǐ"}},  {U'好', {"hǎo", "hào"}}, {U'行', {"xíng", "háng"}}, {U'世', {"shì"}}, {U'界', {"jiè"}},
        {U'儿', {"ér"}},  {U'一', {"yī"}},         {U'点', {"diǎn"}},         {U'二', {"èr"}},  {U'十', {"shí"}},
        {U'银', {"yín"}}, {U'长', {"zhǎng", "cháng"}}, {U'嗯', {"ńg"}},       {U'女', {"nǚ"}},  {U'花', {"huā"}},
        {U'零', {"líng"}}, {U'四', {"sì"}},          {U'第', {"dì"}}, {U'年', {"nián"}},
    };
    // Phrases overrule the single readings: 行 becomes háng in 银行, and 一 already carries its
    // changed tone yì in 一点儿.
    MandarinPinyinDict::Phrases phrases{{"银行", {"yín", "háng"}}, {"一点儿", {"yì", "diǎn", "er"}}, {"女儿", {"nǚ", "ér"}}};
    return MandarinPinyinDict(std::move(phrases), std::move(singles));
}

// Returns the message without the prefix that what() adds. Other exception types are not caught
// and fail the test that called it.
std::string inputError(const MandarinG2P& g2p, std::string_view text) {
    try {
        g2p.phonemize(text);
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        return error.text();
    }
    return "(no error)";
}

// A polyphone model that answers every target with the scores `scores` (one per catalogue label).
std::shared_ptr<MandarinG2pwModel> scriptedModel(const std::string& catalog, std::vector<float> scores,
                                                 std::shared_ptr<platform::ScriptedModel>* keep = nullptr) {
    auto model = std::make_shared<platform::ScriptedModel>("g2pw");
    // The scores are captured by copy because the responder runs long after this function has
    // returned.
    model->setResponder([scores](const platform::FeatureMap&) {
        return platform::FeatureMap{{"logits", platform::MultiArray::of({1, static_cast<std::int64_t>(scores.size())}, scores)}};
    });
    // Hands the scripted model to the caller too, who can then count its calls, read its inputs or
    // queue a failure for the next one.
    if (keep) *keep = model;
    // Just the four special tokens are known, so a Han character is encoded as [UNK]. That does
    // not matter here, since the scripted scores ignore the input.
    MandarinBertTokenizer tokenizer({{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}});
    return std::make_shared<MandarinG2pwModel>(model, std::move(tokenizer), MandarinPolyphoneCatalog(catalog), 16);
}

TEST(MandarinG2P, RendersTextOnSmallTables) {
    // 好a and a好 mix scripts. The first is matched in "好a", the second is not in "a好", where a
    // passes through and 好 gets its dictionary reading: a lexicon word starting with a Latin
    // letter is not looked up there.
    MandarinG2P g2p(smallDict(), MandarinCustomLexicon::parse("行长 hang2 zhang3\n好a hao4 a1\na好 xing2\n花儿 hua1 er2\n"));
    // Two third tones in a row turn 你好 into 2 3, but a comma or a foreign character between them
    // keeps both at 3. Digits are spelt out first, so 2024年 is read as 二零二四年. In a folded syllable
    // ㄦ stands before the tone digit: diǎn and er give ㄉ言ㄦ3.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "abc"},
        {"a  b", "a b"},
        {"  你好  ", "ㄋㄧ2ㄏㄠ3"},
        {"你，好", "ㄋㄧ3,ㄏㄠ3"},
        {"「你」", "\u201Cㄋㄧ3\u201D"},
        {"你の好", "ㄋㄧ3のㄏㄠ3"},
        {"你行长", "ㄋㄧ3ㄏㄤ2ㄓㄤ3"},
        {"a好", "aㄏㄠ3"},
        {"好a", "ㄏㄠ4ㄚ1"},
        {"银行", "阴2ㄏㄤ2"},
        {"行", "ㄒ应2"},
        // Erhua folds an er read from 儿 or written as a lexicon token, never the er of 二.
        {"一点儿", "ㄧ4ㄉ言ㄦ3"},
        {"花儿", "ㄏ穵ㄦ1"},
        {"女儿", "ㄋㄩㄦ3"},
        {"十二", "ㄕ十2ㄦ4"},
        {"第二", "ㄉㄧ4ㄦ4"},
        {"2024年", "ㄦ4ㄌ应2ㄦ4ㄙㄭ4ㄋ言2"},
    };
    for (const auto& [text, phonemes] : cases) EXPECT_EQ(g2p.phonemize(text), phonemes) << text;
}

TEST(MandarinG2P, RefusesTextWithoutPhonemes) {
    MandarinG2P g2p(smallDict(), MandarinCustomLexicon());
    // Blank text is refused with the same message as empty text.
    EXPECT_EQ(inputError(g2p, ""), "(empty input)");
    EXPECT_EQ(inputError(g2p, " \n\t"), "(empty input)");
    // The capture has to exist before the call whose log lines it should hold.
    testing::LogCapture log;
    // 嗯 is read ng2, which cannot be encoded. The syllable is dropped with a log line, and as
    // nothing remains the call throws instead of returning an empty string.
    EXPECT_EQ(inputError(g2p, "嗯嗯"), "Mandarin G2P produced no phonemes for input '嗯嗯'");
    EXPECT_TRUE(log.contains("Mandarin G2P dropped untranslatable syllable 'ng2'"));
}

TEST(MandarinG2P, RecognisesHanText) {
    EXPECT_FALSE(MandarinG2P::looksLikeHanzi(""));
    EXPECT_FALSE(MandarinG2P::looksLikeHanzi("abc"));
    // One Han character anywhere is enough. 〇 (U+3007) and U+20000 lie outside the basic Han block
    // and count as well; kana do not.
    EXPECT_TRUE(MandarinG2P::looksLikeHanzi("abc\u3007"));
    EXPECT_TRUE(MandarinG2P::looksLikeHanzi("x\U00020000"));
    EXPECT_FALSE(MandarinG2P::looksLikeHanzi("ひらがなカタカナ"));
}

TEST(MandarinG2P, SegmentsIntoPhrasesCharactersAndTargets) {
    const MandarinG2P g2p(smallDict(), MandarinCustomLexicon());
    const std::string text = "银行好x";
    std::vector<std::string_view> chars;
    std::size_t at = 0;
    for (const auto& c : platform::text::graphemes(text)) {
        // The views are cut out of text itself, not out of the temporary list of graphemes, so
        // they stay valid after the loop.
        chars.push_back(std::string_view(text).substr(at, c.size()));
        at += c.size();
    }
    const auto result = MandarinG2PInternals::segment(g2p, chars);
    // 银行 is found as one phrase, 好 stands alone, and x passes through as plain text.
    ASSERT_EQ(result.segments.size(), 3u);
    EXPECT_EQ(result.segments[0].kind, SegmentKind::pinyin);
    // Just the first of 好's two readings goes into the segment, as the fallback if no model
    // answers.
    const auto& readings = result.segments[1].readings;
    EXPECT_EQ(std::vector<std::string>(readings.begin(), readings.end()), std::vector<std::string>{"hǎo"});
    EXPECT_EQ(result.segments[2].text, "x");
    // 好 is the one target for the model; 行 is ambiguous alone but settled by its phrase. The
    // target holds two positions: segment 1 in the result, and character 2 in the text, since 银行
    // is one segment of two characters.
    ASSERT_EQ(result.targets.size(), 1u);
    EXPECT_EQ(result.targets[0].segmentIdx, 1u);
    EXPECT_EQ(result.targets[0].charPos, 2u);
    // Outer blanks go, an inner run of them becomes one space, and 『』 and the full-width slash
    // take the same form as their plain counterparts.
    EXPECT_EQ(MandarinG2PInternals::normalizeText(" 你\t\n好『』／ "), "你 好\u201C\u201D/");
}

TEST(MandarinG2P, ModelChoicesJoinTheSyllablesAroundThem) {
    // Labels sorted: ㄏㄠˇ (0), ㄏㄠˋ (1), ㄏㄤˊ (2), ㄒㄧㄥˊ (3).
    const std::string catalog = "好 ㄏㄠˋ\n好 ㄏㄠˇ\n行 ㄒㄧㄥˊ\n行 ㄏㄤˊ\n";
    std::shared_ptr<platform::ScriptedModel> recorded;
    // Scores are compared only among a character's own labels: 好 chooses between 0.9 and 0.1, 行
    // between 0.8 and 0.2, although 0.9 is the highest of the four.
    MandarinG2P g2p(smallDict(), std::nullopt, scriptedModel(catalog, {0.9f, 0.1f, 0.8f, 0.2f}, &recorded));
    // The third tone the model chose meets the third-tone rule; 行 is spelt as a dictionary reading is.
    EXPECT_EQ(g2p.phonemize("你好"), "ㄋㄧ2ㄏㄠ3");
    // The dictionary alone would read 行 as xíng; ㄏㄤ2 can only come from the model.
    EXPECT_EQ(g2p.phonemize("行好"), "ㄏㄤ2ㄏㄠ3");
    // One call for 好 in the first text, then one each for 行 and 好 in the second. 你 has a single
    // reading and causes none.
    EXPECT_EQ(recorded->predictionCount(), 3u);
    const auto inputs = recorded->recordedInputs().back();
    // The last call asked about 好, character 1 of 行好, moved up by one for [CLS].
    EXPECT_EQ(inputs.at("target_position").value(0), 2.0);
    EXPECT_EQ(inputs.at("input_ids").shape(), (platform::MultiArray::Shape{1, 16}));
}

TEST(MandarinG2P, KeepsTheDictionaryReadingWhenTheModelFails) {
    std::shared_ptr<platform::ScriptedModel> recorded;
    MandarinG2P g2p(smallDict(), std::nullopt, scriptedModel("好 ㄏㄠˋ\n", {1.0f}, &recorded));
    // A queued error takes the place of the scripted answer for the next call. Had the model
    // answered, its only label would have made 好 a fourth tone, so ㄏㄠ3 below shows that the
    // dictionary reading stayed.
    recorded->enqueueError(std::make_exception_ptr(std::runtime_error("runtime fault")));
    // The failure is logged with its cause and the sentence is still read to its end, 行 included.
    testing::LogCapture log;
    EXPECT_EQ(g2p.phonemize("你好行"), "ㄋㄧ2ㄏㄠ3ㄒ应2");
    EXPECT_EQ(log.count("g2pW disambiguation failed (runtime fault) \u2014 falling back to dict pick"), 1u);
    // 行 is not in this catalogue and never reaches the model.
    EXPECT_EQ(recorded->predictionCount(), 1u);
}

TEST(MandarinG2P, TargetsBeyondTheWindowKeepTheirReading) {
    std::shared_ptr<platform::ScriptedModel> recorded;
    auto model = std::make_shared<platform::ScriptedModel>("g2pw");
    model->setResponder([](const platform::FeatureMap&) {
        // Label 1, ㄏㄠˋ, has the higher score, so a character the model was asked about is
        // recognisable by its tone 4.
        return platform::FeatureMap{{"logits", platform::MultiArray::of({1, 2}, std::vector<float>{0.0f, 1.0f})}};
    });
    MandarinBertTokenizer tokenizer({{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}});
    auto g2pw = std::make_shared<MandarinG2pwModel>(model, std::move(tokenizer),
                                                    MandarinPolyphoneCatalog("好 ㄏㄠˇ\n好 ㄏㄠˋ\n"), 4);
    MandarinG2P g2p(smallDict(), std::nullopt, g2pw);
    // A window of 4 tokens holds two characters: the third 好 keeps hǎo.
    EXPECT_EQ(g2p.phonemize("好好好"), "ㄏㄠ4ㄏㄠ4ㄏㄠ3");
    // The third character costs no call either: it is left out before the model runs, not
    // discarded afterwards.
    EXPECT_EQ(model->predictionCount(), 2u);
}

TEST(MandarinG2pwModel, ChoosesAmongCandidatesAndChecksShapes) {
    using I = MandarinG2pwModelInternals;
    // Labels 1 and 2 tie at 0.9 and the one listed first wins, so the catalogue's line order
    // breaks ties.
    EXPECT_EQ(I::choose({2, 1}, {0.1f, 0.9f, 0.9f}), 2);
    // A sole candidate is returned without a look at its score; index 5 lies past the three scores
    // given.
    EXPECT_EQ(I::choose({5}, {0.1f, 0.9f, 0.9f}), 5);
    // A NaN loses even to a very low number, though it is listed first.
    EXPECT_EQ(I::choose({0, 1}, {std::nanf(""), -1e30f}), 1);
    try {
        // The shape [1, 5] needs 1 × 5 = 5 values and 4 are offered.
        I::checkShape(4, {1, 5});
        ADD_FAILURE();
    } catch (const I::InferenceError& error) {
        EXPECT_EQ(error.kind(), I::InferenceError::Kind::shapeMismatch);
        EXPECT_STREQ(error.what(), "g2pW shape mismatch: expected 5 elements for shape [1, 5], got 4");
    }
    // A chosen label past the catalogue gives no answer; a missing output is an error.
    auto model = std::make_shared<platform::ScriptedModel>("g2pw");
    model->setResponder([](const platform::FeatureMap&) {
        return platform::FeatureMap{{"logits", platform::MultiArray::of({3}, std::vector<float>{0.0f, 0.0f, 9.0f})}};
    });
    MandarinBertTokenizer tokenizer({{"[PAD]", 0}, {"[UNK]", 1}, {"[CLS]", 2}, {"[SEP]", 3}});
    const MandarinG2pwModel g2pw(model, tokenizer, MandarinPolyphoneCatalog("好 ㄏㄠˇ\n好 ㄏㄠˋ\n"), 8);
    // The 9.0 belongs to index 2, which is no candidate of 好. Its own labels 0 and 1 tie at 0.0,
    // so the first listed, ㄏㄠˇ, is returned.
    EXPECT_EQ(I::disambiguate(g2pw, {"好"}, {0}), (std::map<int, std::string>{{0, "ㄏㄠˇ"}}));
    // The text has one character, so index 0 is the only valid target. Others are skipped without
    // an error.
    EXPECT_TRUE(I::disambiguate(g2pw, {"好"}, {-1, 1, 5}).empty());
    EXPECT_TRUE(I::disambiguate(g2pw, {"好"}, {}).empty());
    // The queued output serves the next call in place of the responder and has no "logits" entry.
    model->enqueueOutputs({{"scores", platform::MultiArray::of({1}, std::vector<float>{1.0f})}});
    EXPECT_THROW(I::disambiguate(g2pw, {"好"}, {0}), I::InferenceError);
}

// MARK: - The sentence table on Debian's data

std::filesystem::path tables() { return MANDARIN_TABLES; }

// Reads rows of text, tab and expected phonemes, passing over blank lines and those opened by "#".
// A file that cannot be opened gives no rows, which the caller has to check for.
std::vector<std::pair<std::string, std::string>> sentenceTable() {
    std::ifstream in(std::filesystem::path(DUZUDADEVE_EXAMPLES_DIR) / "sentences/zh.tsv");
    std::vector<std::pair<std::string, std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        const auto tab = line.find('\t');
        rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}

TEST(MandarinG2P, ReadsDebianTables) {
    // The single readings come first and the phrases second; both files use the record layouts
    // that the dictionary tests build by hand.
    const auto dict = MandarinPinyinDict::load(tables() / "pinyin_single.bin", tables() / "pinyin_phrases.bin");
    EXPECT_GT(dict.singles().size(), 40000u);
    EXPECT_EQ(dict.singles().at(U'行').front(), "xíng");
    EXPECT_EQ(dict.phrases().at("银行"), (std::vector<std::string>{"yín", "háng"}));
    EXPECT_EQ(dict.maxPhraseCharCount(), 3u);
}

// Words whose first character reads yi1 or bu4 but is not 一 or 不 keep their dictionary tones; 一 and 不
// themselves still change before the tones that change them.
TEST(MandarinG2P, OnlyYiAndBuThemselvesChangeTheirTones) {
    const auto dict = MandarinPinyinDict::load(tables() / "pinyin_single.bin", tables() / "pinyin_phrases.bin");
    const MandarinG2P g2p(dict, MandarinCustomLexicon());
    const std::pair<const char*, const char*> cases[] = {
        {"医生", "ㄧ1"}, {"衣服", "ㄧ1"}, {"依靠", "ㄧ1"}, {"部分", "ㄅㄨ4"}, {"步骤", "ㄅㄨ4"},
        {"一天", "ㄧ4"}, {"一样", "ㄧ2"}, {"不是", "ㄅㄨ2"}, {"不会", "ㄅㄨ2"},
    };
    for (const auto& [word, first] : cases) {
        // Inside a sentence too: the neighbours do not change which syllables the rules take.
        for (const std::string& text : {std::string(word), std::string("我看") + word + "了"}) {
            const std::string phonemes = g2p.phonemize(text);
            // What precedes the word is rendered on its own to learn how long its phonemes are.
            // Then just the word's first syllable is compared, as the rest does not matter to this
            // rule.
            const std::string head = text == word ? std::string() : g2p.phonemize("我看");
            EXPECT_EQ(phonemes.substr(0, head.size() + std::string_view(first).size()), head + first) << text << " " << phonemes;
        }
    }
}

TEST(MandarinG2P, CutsTheSentenceTableAsJiebaDoes) {
    const MandarinJiebaHmm hmm(MandarinJiebaHmmTables::load(tables()));
    std::ifstream in(tables() / "segmentation.txt");
    std::string line;
    std::size_t runs = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> expected;
        // Each line holds one run with its words set apart by blanks. Joining them again gives the
        // uncut input, so the file needs no second column.
        std::istringstream words(line);
        for (std::string word; words >> word;) expected.push_back(word);
        std::string run;
        for (const auto& word : expected) run += word;
        EXPECT_EQ(MandarinJiebaHmmInternals::segment(hmm, run), expected) << run;
        ++runs;
    }
    // Without this a missing or nearly empty file would pass, as the loop would have compared next
    // to nothing.
    EXPECT_GT(runs, 20u);
}

TEST(MandarinG2P, ReadsTheSentenceTableWithoutTheModel) {
    const auto dict = MandarinPinyinDict::load(tables() / "pinyin_single.bin", tables() / "pinyin_phrases.bin");
    // One instance cuts text with the HMM and has no polyphone model, the other has neither. Both
    // must give the same reading, so on these sentences the segmenter must not alter the result.
    const MandarinG2P withSegmenter(dict, MandarinJiebaHmm(MandarinJiebaHmmTables::load(tables())), nullptr);
    const MandarinG2P plain(dict, MandarinCustomLexicon());
    const auto rows = sentenceTable();
    // Stops the test here if the table was not read; the loop below would otherwise succeed
    // without a single comparison.
    ASSERT_GE(rows.size(), 20u);
    for (const auto& [text, expected] : rows) {
        // The table's "|" marks what the polyphone model changes: the dictionary's reading comes first.
        const auto bar = expected.find('|');
        // A row of the form "a|b" is cut to a; a row without a bar is expected unchanged.
        const std::string dictOnly = bar == std::string::npos ? expected : expected.substr(0, bar);
        EXPECT_EQ(withSegmenter.phonemize(text), dictOnly) << text;
        EXPECT_EQ(plain.phonemize(text), dictOnly) << text;
    }
}

}  // namespace
}  // namespace DuzudAdeve
