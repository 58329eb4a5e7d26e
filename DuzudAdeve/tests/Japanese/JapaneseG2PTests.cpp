/*
 * Runs JapaneseG2P from a dictionary folder to the finished phoneme string, with a tiny dictionary
 * for error and word-list cases and a real one for whole sentences. Several tests compare two
 * routes to one answer: threads against a single caller, digits against kanji, a paragraph against
 * its sentences. Expected phonemes come from ja.tsv and expected cuts from segmentation.txt, read
 * in step.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "DuzudAdeve/TTS/FrontEnd/JapaneseCutlet.h"
#include "DuzudAdeve/TTS/FrontEnd/JapaneseG2P.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Japanese/JapaneseTestSupport.h"
#include "platform/foundation/PlatformError.h"

#include <textnorm/textnorm.h>

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;

namespace {

// Returns the message of the refusal, or an empty string when phonemize succeeds. Only
// KokoroAneError is caught, so an exception of another type escapes and fails the test.
std::string failure(JapaneseG2P& g2p, const std::string& text) {
    try {
        g2p.phonemize(text);
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
        return error.what();
    }
    return "";
}

// A copy of the tiny dictionary with its own word list.
void tinyFolder(const ScratchFolder& folder, const std::string& words) {
    const auto tiny = DuzudAdeve::testing::tinyDictionary();
    for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"})
        std::filesystem::copy_file(tiny / name, folder / name, std::filesystem::copy_options::overwrite_existing);
    DuzudAdeve::testing::writeBytes(folder / "ja_words.txt", words);
}

struct Sentence {
    std::string text;
    std::string phonemes;
};

std::vector<Sentence> sentenceTable() {
    std::ifstream in(std::filesystem::path(DUZUDADEVE_EXAMPLES_DIR) / "sentences" / "ja.tsv");
    std::vector<Sentence> out;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("#")) continue;
        // Each kept line needs a tab: without one, npos + 1 wraps to 0 and both fields would hold
        // the whole line.
        const auto tab = line.find('\t');
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

}  // namespace

TEST(JapaneseG2P, RefusesEmptyTextAndTextWithoutPhonemes) {
    JapaneseG2P g2p(DuzudAdeve::testing::tinyDictionary());
    EXPECT_EQ(failure(g2p, " \n\t\u3000\r\n"), "KokoroAne input processing failed: Japanese G2P received empty text.");
    // The message quotes the text as it was passed in, spaces included.
    EXPECT_EQ(failure(g2p, "  漢  "), "KokoroAne input processing failed: Japanese G2P produced no phonemes for '  漢  '.");
    EXPECT_EQ(g2p.phonemize(" 学校へ行きます。\n"), "ɡaʔkoːe ikʲi masɨ.");  // 学校へ is in the word list
}

TEST(JapaneseG2P, WordListLinesAreSplitAtEveryBreakAndTrimmed) {
    ScratchFolder lf("japanese-lf"), crlf("japanese-crlf"), other("japanese-breaks");
    tinyFolder(lf, "東京都\n学校へ\n");
    tinyFolder(crlf, "\r\n東京都\r\n\r\n \t学校へ\u3000\r\n");
    tinyFolder(other, "東京都\u2028学校へ\u0085");
    const std::string text = "東京都に学校へ";
    JapaneseG2P a(lf.path()), b(crlf.path()), c(other.path());
    // Both listed words come out joined, while に stays apart. A list line that kept its carriage
    // return or spaces would not match and would leave a gap here.
    EXPECT_EQ(a.phonemize(text), "toːkʲoːto ɲi ɡaʔkoːe");
    EXPECT_EQ(b.phonemize(text), a.phonemize(text));
    EXPECT_EQ(c.phonemize(text), a.phonemize(text));
}

TEST(JapaneseG2P, OpeningFailures) {
    ScratchFolder folder("japanese-missing-words");
    tinyFolder(folder, "");
    std::filesystem::remove(folder / "ja_words.txt");
    EXPECT_THROW(JapaneseG2P{folder.path()}, platform::PlatformError);
    // The dictionary opens first: a damaged one is named before the missing word list.
    std::filesystem::copy_file(DuzudAdeve::testing::tinyDictionary() / "damaged" / "matrix.bin", folder / "matrix.bin",
                               std::filesystem::copy_options::overwrite_existing);
    // Both faults are present now, so the type of error tells which came first: a missing word
    // list raises PlatformError, which this catch would let through.
    try {
        JapaneseG2P g2p(folder.path());
        FAIL();
    } catch (const KokoroAneError& error) {
        // The sizes disagree because a four-byte header and 2×3 costs of two bytes need 16 bytes.
        EXPECT_STREQ(error.what(),
                     "KokoroAne model 'MeCab matrix.bin is 15 bytes for 2\u00D73 contexts' not loaded. Call initialize() first.");
    }
    // This call also puts a sound matrix.bin back, so the word list is the only thing left to
    // refuse; the byte FF never occurs in UTF-8.
    tinyFolder(folder, "\xFF\xFE");
    EXPECT_THROW(JapaneseG2P{folder.path()}, platform::PlatformError);
}

TEST(JapaneseG2P, ThreadsSharingOnePhonemizerGetWhatOneGets) {
    JapaneseG2P g2p(DuzudAdeve::testing::ipaDictionary());
    const auto table = sentenceTable();
    // A table file that cannot be opened yields no sentences, and the comparisons below would then
    // pass without checking anything.
    ASSERT_FALSE(table.empty());
    std::vector<std::string> alone;
    for (const auto& s : table) alone.push_back(g2p.phonemize(s.text));
    // Sized before the threads start: each thread appends through a reference to its own element,
    // which would dangle if this vector grew.
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&] {
            for (int round = 0; round < 3; ++round) {
                for (const auto& s : table) result.push_back(g2p.phonemize(s.text));
            }
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& result : results) {
        // Each thread's three rounds lie back to back, so the index wraps: with 10 sentences,
        // result 23 is compared with sentence 3.
        for (std::size_t i = 0; i < result.size(); ++i) EXPECT_EQ(result[i], alone[i % alone.size()]);
    }
}

TEST(JapaneseG2P, RealSentencesOverDebiansDictionary) {
    const auto folder = DuzudAdeve::testing::ipaDictionary();
    // The sentence table's words as mecab cuts them over the same dictionary, one line per sentence.
    std::ifstream oracle(folder / "segmentation.txt");
    const JapaneseTokenizer tokenizer(DuzudAdeve::testing::openDictionary(folder));
    JapaneseG2P g2p(folder);
    for (const auto& sentence : sentenceTable()) {
        std::string expected;
        // One oracle line is taken per sentence, so an added or reordered table row needs the same
        // change in segmentation.txt.
        std::getline(oracle, expected);
        std::string words;
        for (const auto& w : tokenizer.tokenize(JapaneseCutlet::foldingHalfWidthForms(sentence.text))) {
            if (!words.empty()) words += ' ';
            words += w.surface;
        }
        EXPECT_EQ(words, expected) << sentence.text;
        EXPECT_EQ(g2p.phonemize(JapaneseCutlet::foldingHalfWidthForms(sentence.text)), sentence.phonemes)
            << sentence.text;
    }
    EXPECT_EQ(g2p.phonemize("学校へ行きます。"), "ɡaʔkoː e ikʲi masɨ.");
    EXPECT_EQ(g2p.phonemize(JapaneseCutlet::foldingHalfWidthForms("ｶﾞｷﾞ")), "ɡaɡʲi");
}

// A number in digits reads as the same number written in kanji: the text normalization library's Japanese
// grammar (what the Kokoro front end runs first) writes each one, alone and before a counter.
TEST(JapaneseG2P, DigitsReadAsTheKanjiNumberTheyWrite) {
    JapaneseG2P g2p(DuzudAdeve::testing::ipaDictionary());
    const auto written = [](const std::string& text) {
        // The library hands over a string that its own function must free; the unique_ptr does
        // that once the copy below is made.
        const std::unique_ptr<char, void (*)(char*)> out(nemo_tn_fst(text.c_str(), "ja"), nemo_free_string);
        return std::string(out.get());
    };
    int differing = 0;
    for (int n = 1; n <= 9999; ++n) {
        const std::string digits = std::to_string(n);
        const std::string kanji = written(digits);
        // If the grammar left the digits as they were, the comparison below would hold of itself
        // and prove nothing.
        ASSERT_NE(kanji, digits) << n;
        if (g2p.phonemize(digits) != g2p.phonemize(kanji)) {
            ++differing;
            ADD_FAILURE() << n << " " << kanji << ": " << g2p.phonemize(digits) << " / " << g2p.phonemize(kanji);
        }
        // Gives up at the 21st mismatch, so a broad failure does not print thousands of lines.
        if (differing > 20) break;
    }
    for (const char* sentence : {"会議は2024年に始まりました。", "りんごを8個ください。", "この本は1000円です。",
                                 "3月5日に会いましょう。"}) {
        EXPECT_EQ(g2p.phonemize(sentence), g2p.phonemize(written(sentence))) << sentence;
    }
    // Hand-checked readings of the dictionary's own pronunciations.
    EXPECT_EQ(g2p.phonemize("8"), g2p.phonemize("八"));
    // Agreement with 八 cannot show that both are wrong, so this rules out βa, the sound は has as a
    // particle.
    EXPECT_EQ(g2p.phonemize("8").find("βa"), std::string::npos) << g2p.phonemize("8");
}

// A long paragraph, the table's sentences over and over in one text, is cut into the words each sentence
// is cut into alone: the words settled as the lattice moves on are the ones the whole lattice would pick.
TEST(JapaneseG2P, ALongParagraphCutsAsItsSentencesCutAlone) {
    const auto folder = DuzudAdeve::testing::ipaDictionary();
    const JapaneseTokenizer tokenizer(DuzudAdeve::testing::openDictionary(folder));
    std::vector<std::string> alone;
    std::string paragraph;
    while (paragraph.size() < (std::size_t{256} << 10)) {
        for (const auto& sentence : sentenceTable()) {
            const std::string text = JapaneseCutlet::foldingHalfWidthForms(sentence.text);
            // Only sentences ending in 。 are joined, so each one meets the next at a full stop.
            // The outer loop relies on at least one passing, or the paragraph would never grow.
            if (!text.ends_with("。")) continue;
            paragraph += text;
            for (const auto& w : tokenizer.tokenize(text)) alone.push_back(w.surface);
        }
    }
    std::vector<std::string> together;
    for (const auto& w : tokenizer.tokenize(paragraph)) together.push_back(w.surface);
    EXPECT_EQ(together, alone);
}
