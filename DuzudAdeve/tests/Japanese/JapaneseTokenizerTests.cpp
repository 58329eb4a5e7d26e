#include <gtest/gtest.h>

#include <random>

#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Japanese/JapaneseTestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::ScratchFolder;

namespace {

const JapaneseTokenizer& tiny() { return DuzudAdeve::testing::tinyTokenizer(); }

using Words = std::vector<JapaneseTokenizer::Word>;

std::vector<std::string> surfaces(const Words& words) {
    std::vector<std::string> out;
    for (const auto& w : words) out.push_back(w.surface);
    return out;
}

using Surfaces = std::vector<std::string>;

}  // namespace

TEST(JapaneseTokenizer, CutsAlongTheCheapestPathWithReadings) {
    EXPECT_EQ(tiny().tokenize("今日は天気です"),
              (Words{{"今日", "キョー", "キョウ", 2, false}, {"は", "ワ", "ハ", 6, false},
                                 {"天気", "テンキ", "テンキ", 2, false}, {"です", "デス", "デス", 6, false}}));
    EXPECT_EQ(surfaces(tiny().tokenize("学校へ行きます。")), (Surfaces{"学校", "へ", "行き", "ます", "。"}));
    // A word that is a prefix of a longer one loses to the longer, cheaper word.
    EXPECT_EQ(surfaces(tiny().tokenize("東京都に行く")), (Surfaces{"東京都", "に", "行く"}));
}

TEST(JapaneseTokenizer, WhiteSpaceStartsNothingAndJoinsItsNeighbours) {
    EXPECT_TRUE(tiny().tokenize("").empty());
    EXPECT_TRUE(tiny().tokenize("   \t\n").empty());
    EXPECT_TRUE(tiny().tokenize("\u3000").empty());
    EXPECT_EQ(surfaces(tiny().tokenize(" 今日  は\u3000天気 ")), (Surfaces{"今日", "は", "天気"}));
}

TEST(JapaneseTokenizer, UnknownWordsByCharacterCategory) {
    // A katakana run the lexicon lacks is one grouped guess.
    EXPECT_EQ(tiny().tokenize("テレビを"),
              (Words{{"テレビ", "", "", 7, true}, {"を", "オ", "ヲ", 6, false}}));
    // Kanji are not grouped: guesses of one and two characters only (the length field).
    EXPECT_EQ(surfaces(tiny().tokenize("漢字")), (Surfaces{"漢字"}));
    EXPECT_EQ(surfaces(tiny().tokenize("漢字辞")), (Surfaces{"漢", "字辞"}));  // equal totals: the first final node
    // A default category past the names reads DEFAULT's templates, and keeps its index.
    EXPECT_EQ(tiny().tokenize("☃"), (Words{{"☃", "", "", 12, true}}));
    // Greek has no template: a character nothing covers cuts the lattice.
    EXPECT_TRUE(tiny().tokenize("α").empty());
    EXPECT_TRUE(tiny().tokenize("学校αです").empty());
}

TEST(JapaneseTokenizer, EqualTotalsKeepTheFirstFinalNode) {
    // にわ costs what に and わ cost together; the longer node was made first.
    EXPECT_EQ(surfaces(tiny().tokenize("にわ")), (Surfaces{"にわ"}));
}

TEST(JapaneseTokenizer, RememberedGroupEndsEqualTheWalkFromEveryStart) {
    std::mt19937 random(62);
    for (int round = 0; round < 200; ++round) {
        std::vector<JapaneseMecab::CharInfo> infos(std::uniform_int_distribution<std::size_t>(0, 40)(random));
        for (auto& info : infos) {
            info.categories = std::uniform_int_distribution<std::uint32_t>(0, 15)(random);
            info.defaultCategory = std::uniform_int_distribution<std::int64_t>(0, 4)(random);
            if (random() % 10 == 0) info.defaultCategory = 40;
        }
        const auto naive = [&](std::size_t k) {
            const std::uint32_t mask = infos[k].defaultCategory > 31 ? 0 : 1u << infos[k].defaultCategory;
            std::size_t end = k;
            while (end < infos.size() && (infos[end].categories & mask) != 0) ++end;
            return end;
        };
        // In text order, as the tokenizer asks, and in any order.
        JapaneseTokenizer::GroupEnds inOrder(infos), anyOrder(infos);
        for (std::size_t k = 0; k < infos.size(); ++k) ASSERT_EQ(inOrder.end(k), naive(k)) << round << " " << k;
        for (int ask = 0; ask < 40 && !infos.empty(); ++ask) {
            const std::size_t k = random() % infos.size();
            ASSERT_EQ(anyOrder.end(k), naive(k)) << round << " " << k;
        }
    }
}

TEST(JapaneseTokenizer, ALongRunOfLettersIsOneWord) {
    // Linear, not quadratic: the suite's time-out is the guard.
    const std::string letters(200000, 'a');
    const auto words = tiny().tokenize(letters + "です");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].surface.size(), 200000u);
    EXPECT_TRUE(words[0].isUnknown);
}

TEST(JapaneseTokenizer, DamagedLexiconsGiveWordsOrNothing) {
    // Validation checks sizes only: a double array or token records rewritten at random must still never
    // make a read outside the files (the sanitizer build watches).
    const auto tinyFolder = DuzudAdeve::testing::tinyDictionary();
    const std::string sys = DuzudAdeve::testing::readBytes(tinyFolder / "sys.dic");
    const std::string unk = DuzudAdeve::testing::readBytes(tinyFolder / "unk.dic");
    ScratchFolder folder("japanese-mutants");
    for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"})
        std::filesystem::copy_file(tinyFolder / name, folder / name);
    const auto word = [](const std::string& s, std::size_t index) {
        return JapaneseMecab::readU32({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}, 4 * index);
    };
    const std::vector<std::string> sentences = {"今日は天気です", "学校へ行きます。", "東京都に行く", "テレビを見る",
                                                "漢字辞典", "ａｂｃ123", "コーヒーが好き", "☃ α"};
    std::mt19937 random(2024);
    for (int mutant = 0; mutant < 2000; ++mutant) {
        std::string s = sys, u = unk;
        std::string& target = mutant % 4 == 3 ? u : s;
        const std::size_t end = 72 + word(target, 6) + word(target, 7);
        const int changes = 1 + static_cast<int>(random() % 16);
        for (int c = 0; c < changes; ++c) {
            target[72 + random() % (end - 72)] = static_cast<char>(random() % 256);
        }
        // Rewritten in place (same sizes): a truncating write would flush the file at every close.
        for (const auto& [name, bytes] : {std::pair{"sys.dic", &s}, std::pair{"unk.dic", &u}}) {
            std::fstream file(folder / name, std::ios::in | std::ios::out | std::ios::binary);
            file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
        }
        const JapaneseTokenizer tokenizer(DuzudAdeve::testing::openDictionary(folder.path()));
        for (const auto& sentence : sentences) {
            std::string joined;
            for (const auto& w : tokenizer.tokenize(sentence)) joined += w.surface;
            // Whatever path is found covers the text but its white space.
            if (!joined.empty()) {
                std::string compact;
                for (char ch : sentence) {
                    if (ch != ' ') compact += ch;
                }
                ASSERT_EQ(joined, compact) << "mutant " << mutant;
            }
        }
    }
}
