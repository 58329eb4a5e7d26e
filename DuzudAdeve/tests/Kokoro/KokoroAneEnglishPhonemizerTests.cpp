// The English phonemizer over small tables, with a fallback that records what it was asked.
#include <gtest/gtest.h>

#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneEnglishPhonemizer.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Kokoro/KokoroTestSupport.h"

using namespace DuzudAdeve;
using DuzudAdeve::kokoro_testing::caught;

namespace {

using Tokens = std::vector<std::string>;

KokoroAneEnglishPhonemizer phonemizer(std::unordered_map<std::string, std::string> custom = {},
                                      bool letters = true) {
    KokoroAneEnglishPhonemizer::WordMap words{{"hello", {"h", "ə", "l", "ˈ", "o"}}, {"world", {"w", "ɜ", "ɹ", "l", "d"}},
                                              {"hi", {"h", "a", "ɪ"}},           {"it's", {"ɪ", "t", "s"}},
                                              {"'twas", {"t", "w", "ʌ", "z"}},   {"ai", {"a", "ɪ"}},
                                              {"well", {"w", "ɛ", "l"}},         {"cat", {"k", "æ", "t"}},
                                              {"dog", {"d", "ɔ", "ɡ"}},          {"boss", {"b", "ɔ", "s"}},
                                              {"nasa", {"n", "æ", "s", "ə"}},    {"mother-in-law", {"m", "ʌ", "ð", "ɚ"}},
                                              {"empty", {}}};
    KokoroAneEnglishPhonemizer::WordMap caseSensitive{{"James", {"ʤ", "e", "ɪ", "m", "z"}}, {"NASA", {"n", "a", "s", "a"}}};
    if (letters) {
        caseSensitive["A"] = {"e", "ɪ"};
        caseSensitive["I"] = {"a", "ɪ"};
        caseSensitive["B"] = {"b", "i"};
        caseSensitive["C"] = {"s", "i"};
    }
    return KokoroAneEnglishPhonemizer(std::move(words), std::move(caseSensitive), std::move(custom),
                                      {",", ".", "(", ")", "!"});
}

struct Recorder {
    std::vector<std::string> asked;
    std::string answerFor;  // the one key the fallback knows
    std::optional<Tokens> answer;
    KokoroAneEnglishPhonemizer::Fallback fallback() {
        return [this](const std::string& key) {
            asked.push_back(key);
            return key == answerFor ? answer : std::nullopt;
        };
    }
};

}  // namespace

TEST(KokoroAneEnglishPhonemizer, EdgeCases) {
    struct Row {
        const char* text;
        const char* phonemes;
    };
    const auto p = phonemizer({{"cat", "KAT"}});
    for (const auto& row : {
             Row{"Hello, world.", "həlˈo, wɜɹld."},
             Row{"(hi)", "( haɪ)"},
             Row{"hi; hi", "haɪ haɪ"},                // ";" is not allowed: dropped
             Row{"It\u2019s", "ɪts"},                  // smart apostrophe
             Row{"'Twas", "twʌz"},                     // a known leading-apostrophe word
             Row{"AI", "eɪ aɪ"},                       // a letter-name override, spelled
             Row{"NASA", "nasa"},                      // all capitals in the case-sensitive table
             Row{"CBC", "si bi si"},                   // all capitals absent: spelled
             Row{"well-cat", "wɛl KAT"},               // a compound of known pieces; the custom entry wins
             Row{"James's", "ʤeɪmzᵻz"},                // a sibilant ending
             Row{"dog's", "dɔɡz"},
             Row{"boss's", "bɔsᵻz"},
             Row{"mother-in-law's", "mʌðɚz"},          // the whole compound's possessive
             Row{"cat", "KAT"},                        // custom lexicon first
         }) {
        Recorder recorder;
        EXPECT_EQ(p.phonemize(row.text, recorder.fallback()), row.phonemes) << row.text;
        EXPECT_TRUE(recorder.asked.empty()) << row.text;
    }
    const auto plain = phonemizer();
    Recorder recorder;
    EXPECT_EQ(plain.phonemize("cat's", recorder.fallback()), "kæts");
    // "'hello'" splits into an apostrophe, the word and an apostrophe (not allowed here, so dropped).
    EXPECT_EQ(KokoroAneEnglishPhonemizer::splitWords("'hello'"), (Tokens{"'", "hello", "'"}));
    EXPECT_EQ(KokoroAneEnglishPhonemizer::splitWords("rock'n'roll don't dogs'"),
              (Tokens{"rock'n'roll", "don't", "dogs", "'"}));
    EXPECT_EQ(KokoroAneEnglishPhonemizer::normalizeKey("Rock-N-Roll!"), "rocknroll");
    EXPECT_EQ(KokoroAneEnglishPhonemizer::normalizeKey("Don't"), "don't");
}

TEST(KokoroAneEnglishPhonemizer, LettersMissingAndFallback) {
    // Without letter entries "AI" goes to the tables (with a warning).
    DuzudAdeve::testing::LogCapture log;
    Recorder recorder;
    EXPECT_EQ(phonemizer({}, false).phonemize("AI", recorder.fallback()), "aɪ");
    EXPECT_TRUE(log.contains("Letter-name override 'AI' unspellable"));

    // "well-known": "known" is unknown, so the compound fails and the fallback is asked for the key.
    recorder.answerFor = "wellknown";
    recorder.answer = Tokens{"w", "ɛ", "l", "n", "o", "n"};
    EXPECT_EQ(phonemizer().phonemize("well-known", recorder.fallback()), "wɛlnon");
    EXPECT_EQ(recorder.asked, (Tokens{"known", "wellknown"}));

    // Nothing resolvable, blank text, and a fallback that throws.
    Recorder none;
    EXPECT_STREQ(caught([&] { phonemizer().phonemize("zzq ;", none.fallback()); }).what(),
                 "KokoroAne input processing failed: produced no phonemes for input 'zzq ;'");
    EXPECT_TRUE(log.contains("G2P returned nil for word 'zzq'"));
    EXPECT_STREQ(caught([&] { phonemizer().phonemize(" \n\t ", none.fallback()); }).what(),
                 "KokoroAne input processing failed: (empty input)");
    const KokoroAneEnglishPhonemizer::Fallback failing = [](const std::string&) -> std::optional<Tokens> {
        throw std::runtime_error("model gone");
    };
    EXPECT_THROW(phonemizer().phonemize("hello zzq", failing), std::runtime_error);
    EXPECT_TRUE(log.contains("G2P failed on word 'zzq': model gone"));
}
