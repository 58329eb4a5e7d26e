// The shared English phonemizer on a small lexicon and a scripted G2P model: lexicon first, letter names
// for initialisms, the G2P model for the rest, punctuation through, and the log lines that say which.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "DuzudAdeve/src/TTS/StyleTTS2Phonemizer.h"
#include "DuzudAdeve/tests/StyleTTS2/StyleTTS2TestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::styletts2_testing::caught;

namespace {

using WordMap = StyleTTS2Phonemizer::WordMap;

const WordMap lowerCase{
    {"hello", {"h", "\u0259", "l", "\u02C8", "O"}},
    {"world", {"w", "\u02C8\u025C", "\u0279", "l", "d"}},
    {"hey", {"h", "\u02C8A"}},
    {"us", {"\u02C8\u028C", "s"}},
    {"ai", {"\u02C8", "I"}},
    {"nasa", {"n", "\u02C8\u00E6", "s", "\u0259"}},
    {"coop", {"k", "\u02C8O", "\u0251", "p"}},
    {"don", {"d", "\u02C8\u0251", "n"}},
    {"t", {"t", "\u02C8i"}},
};
// Only these six letters can be spelled out. A, I, E, F and N are absent on purpose of the cases
// below: "XKCD" can be spelled, "AI" and "XKCDEF" cannot.
const WordMap letters{
    {"U", {"j", "\u02C8u"}}, {"S", {"\u02C8\u025B", "s"}}, {"X", {"\u02C8\u025B", "k", "s"}},
    {"K", {"k", "\u02C8A"}}, {"C", {"s", "\u02C8i"}},      {"D", {"d", "\u02C8i"}},
};

// A G2P model that answers from a table (none for unknown words) and records what it was asked.
struct ScriptedG2P {
    std::map<std::string, std::vector<std::string>> answers;
    // Makes the model fail outright, which the phonemizer must tell apart from having no answer.
    bool throws = false;
    std::vector<std::string> asked;
    // The returned function holds a pointer to this object, so the object must outlive the
    // phonemizer and stay where it is. Each test declares it first for that reason.
    StyleTTS2Phonemizer::G2P function() {
        return [this](const std::string& word) -> std::optional<std::vector<std::string>> {
            // Recorded before the failure, so a word counts as asked even when the model throws.
            asked.push_back(word);
            if (throws) throw std::runtime_error("encoder broke");
            auto found = answers.find(word);
            if (found == answers.end()) return std::nullopt;
            return found->second;
        };
    }
};

// The lines a phonemizer logs, with their levels.
struct Lines {
    std::vector<std::pair<AppLogger::Level, std::string>> lines;
    AppLogger logger() {
        // The sink points back to this object as well, so it must live as long as the logger
        // handed to the phonemizer.
        return AppLogger("StyleTTS2Phonemizer").withSink([this](AppLogger::Level level, std::string_view message) {
            lines.emplace_back(level, std::string(message));
        });
    }
    // Level and full text must both match; mentions() looks for a fragment at whatever level and
    // suits checks that something was not logged.
    bool has(AppLogger::Level level, const std::string& text) const {
        for (const auto& [l, m] : lines)
            if (l == level && m == text) return true;
        return false;
    }
    bool mentions(const std::string& part) const {
        for (const auto& line : lines)
            if (line.second.find(part) != std::string::npos) return true;
        return false;
    }
};

}  // namespace

TEST(StyleTTS2Phonemizer, LexiconWordsWithShorthandsAndPunctuation) {
    ScriptedG2P g2p;
    Lines log;
    StyleTTS2Phonemizer phonemizer(lowerCase, letters, g2p.function(), log.logger());
    EXPECT_EQ(phonemizer.phonemize(""), "");
    // Input without a word gives an empty string and no error, unlike a word that nothing can
    // resolve.
    EXPECT_EQ(phonemizer.phonemize(" \n\t "), "");
    EXPECT_EQ(phonemizer.phonemize("Hello, world!"), "h\u0259l\u02C8o\u028A , w\u02C8\u025C\u0279ld !");
    // Punctuation counts as a token but as neither kind of hit: "Hello", ",", "world" and "!" make
    // four tokens and two lexicon hits.
    EXPECT_TRUE(log.has(AppLogger::Level::debug, "Phonemized 4 tokens \u2014 lexicon hits: 2, G2P fallback: 0"));
    EXPECT_EQ(phonemizer.phonemize("hey"), "h\u02C8e\u026A");
    EXPECT_EQ(phonemizer.phonemize("co-op"), "k\u02C8o\u028A\u0251p");
    EXPECT_TRUE(g2p.asked.empty());
    // The five capitals become two symbols each, while the stress mark and the unknown "x" pass
    // unchanged.
    EXPECT_EQ(StyleTTS2Phonemizer::expandMisakiShorthand("AIOWY\u02C8x"),
              "e\u026Aa\u026Ao\u028Aa\u028A\u0254\u026A\u02C8x");
    // The ids follow the symbol table after a pad.
    EXPECT_EQ(phonemizer.encode("hey"), (std::vector<std::int32_t>{0, 50, 156, 47, 102}));
}

TEST(StyleTTS2Phonemizer, InitialismsAndTheirFallbacks) {
    ScriptedG2P g2p;
    g2p.answers["XKCDEF"] = {"z", "\u02C8I"};
    Lines log;
    StyleTTS2Phonemizer phonemizer(lowerCase, letters, g2p.function(), log.logger());
    // The capitals choose the letter names, joined by a space, over the pronoun in the lexicon;
    // the whole word still counts as one token and one hit.
    EXPECT_EQ(phonemizer.phonemize("US"), "j\u02C8u \u02C8\u025Bs");
    EXPECT_TRUE(log.has(AppLogger::Level::debug, "Phonemized 1 tokens \u2014 lexicon hits: 1, G2P fallback: 0"));
    EXPECT_EQ(phonemizer.phonemize("us"), "\u02C8\u028Cs");
    // No letter entries for A and I: the override cannot spell it and the lexicon answers.
    EXPECT_EQ(phonemizer.phonemize("AI"), "\u02C8a\u026A");
    EXPECT_TRUE(log.has(AppLogger::Level::notice,
                        "Letter-name override 'AI' unspellable (missing per-letter lexicon entries); falling back to "
                        "the bundled pronunciation"));
    EXPECT_EQ(phonemizer.phonemize("NASA"), "n\u02C8\u00E6s\u0259");
    EXPECT_EQ(phonemizer.phonemize("XKCD"), "\u02C8\u025Bks k\u02C8e\u026A s\u02C8i d\u02C8i");
    EXPECT_TRUE(g2p.asked.empty());
    // The letter table has no E or F, and the four letters it does have are not spelled on their
    // own: the word goes to the G2P model whole and in its original capitals.
    EXPECT_EQ(phonemizer.phonemize("XKCDEF"), "z\u02C8a\u026A");
    EXPECT_EQ(g2p.asked, (std::vector<std::string>{"XKCDEF"}));
    EXPECT_TRUE(log.has(AppLogger::Level::debug, "Phonemized 1 tokens \u2014 lexicon hits: 0, G2P fallback: 1"));
}

TEST(StyleTTS2Phonemizer, UnresolvedWordsPassAsLettersAndFailWhenNothingResolves) {
    ScriptedG2P g2p;
    Lines log;
    StyleTTS2Phonemizer phonemizer({}, {}, g2p.function(), log.logger());
    const auto error = caught([&] { phonemizer.phonemize("Zzxq"); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::phonemizationFailed);
    EXPECT_STREQ(error.what(), "StyleTTS2 phonemization failed: no words resolved by lexicon or G2P (input='Zzxq')");
    EXPECT_TRUE(log.has(AppLogger::Level::notice, "G2P returned nil for 'Zzxq'; passing graphemes"));
    // One punctuation mark is enough to turn the failure into a result, with the unresolved word
    // passed as it was written. Only input from which nothing at all gets through is an error.
    EXPECT_EQ(phonemizer.phonemize("Zzxq."), "Zzxq .");
    // No summary without a lower-case lexicon.
    EXPECT_FALSE(log.mentions("Phonemized"));

    const std::string fifty = "Qwrtz Bcdfg Hjklm Npqrs Tvwxz Qwrtz Bcdfg Hjklm Np";
    ASSERT_EQ(fifty.size(), 50u);
    // The message quotes no more than the first 40 characters of the input, which keeps long texts
    // out of the error.
    EXPECT_EQ(caught([&] { phonemizer.phonemize(fifty); }).text(),
              "no words resolved by lexicon or G2P (input='" + fifty.substr(0, 40) + "')");

    // A model that throws is handled like one without an answer, except that the log line is a
    // warning and carries the reason. The "!" keeps the call from failing as a whole.
    g2p.throws = true;
    EXPECT_EQ(phonemizer.phonemize("Zzxq!"), "Zzxq !");
    EXPECT_TRUE(log.has(AppLogger::Level::warning, "G2P failed for 'Zzxq': encoder broke; passing graphemes"));
}

TEST(StyleTTS2Phonemizer, WordsSplitAtWhiteSpaceAndForeignMarks) {
    EXPECT_EQ(StyleTTS2Phonemizer::splitWords("Hello, world!"),
              (std::vector<std::string>{"Hello", ",", "world", "!"}));
    EXPECT_EQ(StyleTTS2Phonemizer::splitWords("don't co-op\ndon\u2019t"),
              (std::vector<std::string>{"don't", "co-op", "don", "\u2019", "t"}));
    // Letters are lowered and full stops, hyphens and exclamation marks dropped, but the
    // apostrophe stays, so "don't" keeps a key different from "dont".
    EXPECT_EQ(StyleTTS2Phonemizer::normalizeKey("Don't!"), "don't");
    EXPECT_EQ(StyleTTS2Phonemizer::normalizeKey("U.S."), "us");
    EXPECT_EQ(StyleTTS2Phonemizer::normalizeKey("co-op"), "coop");

    ScriptedG2P g2p;
    StyleTTS2Phonemizer phonemizer(lowerCase, letters, g2p.function());
    // The typographic apostrophe is its own word: no lexicon entry, no G2P answer, so it passes as it is.
    EXPECT_EQ(phonemizer.phonemize("don\u2019t"), "d\u02C8\u0251n \u2019 t\u02C8i");
}
