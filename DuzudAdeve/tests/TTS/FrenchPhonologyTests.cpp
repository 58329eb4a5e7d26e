/*
 * Checks how French text becomes phonemes, both stage by stage and as a whole. The sentence table
 * sends text through phonemize, which gets two callbacks backed by one shared lexicon: whether a
 * word has an entry, and how it is pronounced. The remaining tests call single stages such as
 * tokenizing, phrase matching, liaison, stress and joining. Some stress checks use a small
 * hand-made lookup instead, so their results don't hang on the entries of the lexicon file.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DuzudAdeve/TTS/KokoroAneLexicon.h"
#include "DuzudAdeve/src/TTS/FrontEnd/French/FrenchPhonology.h"

using namespace DuzudAdeve;
namespace FP = DuzudAdeve::FrenchPhonology;

namespace {
// The committed espeak-ng lexicon (see examples/lexicon/make_french_lexicon.py).
const KokoroAneLexicon& frenchLexicon() {
    // Read from disk on the first call and then shared by the tests of the process. If load
    // throws, the static stays uninitialised and the next call tries again.
    static const KokoroAneLexicon lexicon =
        KokoroAneLexicon::load(std::string(DUZUDADEVE_EXAMPLE_LEXICONS) + "/fr_lexicon_cache.json");
    return lexicon;
}

// The two callbacks may disagree: the first asks the lexicon alone, while FP::lookup also knows
// citation forms. Both capture the lexicon by reference, which holds because they are used within
// this call.
std::string pipeline(std::string_view text, const KokoroAneLexicon& lexicon = frenchLexicon()) {
    return FP::phonemize(
        text, [&](const std::string& word) { return lexicon.lookup(word).has_value(); },
        [&](const std::string& word) { return FP::lookup(word, lexicon); });
}

struct FrenchCase {
    const char* input;
    const char* expected;
};
}  // namespace

TEST(FrenchPhonology, TokensKeepElisionsAndHyphensInsideWords) {
    using Token = FP::Token;
    // The flags are word or mark, then whether a space came before. The first token has no space
    // before it, and the three dots stay three marks rather than one ellipsis.
    EXPECT_EQ(FP::tokenize("l'homme aujourd'hui est-ce a-t-il c'est-à-dire..."),
              (std::vector<Token>{{"l'homme", true, false},
                                  {"aujourd'hui", true, true},
                                  {"est-ce", true, true},
                                  {"a-t-il", true, true},
                                  {"c'est-à-dire", true, true},
                                  {".", false, false},
                                  {".", false, false},
                                  {".", false, false}}));
    // A trailing apostrophe stays with its word; a hyphen before a non-letter does not.
    EXPECT_EQ(FP::tokenize("l' 3_x- y"),
              (std::vector<Token>{{"l'", true, false}, {"x", true, true}, {"-", false, false}, {"y", true, true}}));
    // Digits and underscores make no token of their own, so text holding nothing else gives an
    // empty list.
    EXPECT_TRUE(FP::tokenize(" 12 _ ").empty());
}

TEST(FrenchPhonology, SentencesThroughThePipeline) {
    // Context decides many rows. "pour" loses its stress before "toi" but keeps it alone or before
    // a comma. "les" gains a z before "amis", but not across a comma, nor before "héros" with its
    // h aspiré. "ONU" comes out empty because it is neither found nor spelled out, and an unknown
    // word between two others leaves a single space.
    const std::vector<FrenchCase> cases{
        {"", ""},
        {"12 __ 3", ""},
        {"3 chats", "ʃˈa"},
        {"Est-ce que", "ɛs kə"},
        {"EST-CE QUE", "ɛs kə"},
        {"etc.", "ɛtseteʁˈa."},
        {"tout le monde", "tulmˈɔ̃d"},
        {"parce que", "paʁskˌə"},
        {"l'homme", "lˈɔm"},
        {"l'", "l"},
        {"l' «", "l “"},
        {"pour toi", "puʁ twˈa"},
        {"pour", "pˈuʁ"},
        {"pour, toi", "pˈuʁ, twˈa"},
        {"a-t-il", "atil"},
        {"dis-moi", "dˈimwˌa"},
        {"six amis", "sˈiz amˈi"},
        {"neuf ans", "nˈœv ˈɑ̃"},
        {"trop aimable", "tʁˈop ɛmˈabl"},
        {"les amis", "lez amˈi"},
        {"les amis arrivés", "lez amˈi aʁivˈe"},
        {"mais il", "mɛz ˈil"},
        {"jamais il", "ʒamˌɛz ˈil"},
        {"les héros", "le eʁˈo"},
        {"les, amis", "lˈe, amˈi"},
        {"les chats", "le ʃˈa"},
        {"«Bonjour»", "“bɔ̃ʒˈuʁ”"},
        {"« Bonjour » !", "“ bɔ̃ʒˈuʁ ” !"},
        {"aujourd'hui", "oʒuʁdyˈi"},
        {"SNCF", "ˌɛsˌɛnsˌeˈɛf"},
        {"ONU", ""},
        {"chats xyzzy chats", "ʃˈa ʃˈa"},
        // The vanished word's space carries over to the mark after it.
        {"chats xyzzy, chats", "ʃˈa , ʃˈa"},
        {"un ami", "œ̃n amˈi"},
        {"un chat", "œ̃ ʃˈa"},
        {"l’homme", "lˈɔm"},
    };
    for (const auto& c : cases) EXPECT_EQ(pipeline(c.input), c.expected) << c.input;
}

TEST(FrenchPhonology, PhrasesMatchOnlyWholeWordTokens) {
    // The tokens are 0 Parce, 1 que, 2 comma, 3 est-ce, 4 full stop, 5 que.
    const auto tokens = FP::tokenize("Parce que, est-ce . que");
    // The pair holds the number of tokens used and the phonemes of the phrase. Capitals don't
    // prevent a match.
    EXPECT_EQ(FP::matchPhrase(tokens, 0), (std::pair<std::size_t, std::string>{2, "paʁskˌə"}));
    EXPECT_EQ(FP::matchPhrase(tokens, 3), std::nullopt);  // a mark stands between est-ce and que
    // "que" alone begins no phrase.
    EXPECT_EQ(FP::matchPhrase(tokens, 5), std::nullopt);
    // A start past the last token is a plain non-match, so callers need no bounds check of their
    // own.
    EXPECT_EQ(FP::matchPhrase(tokens, 99), std::nullopt);
}

TEST(FrenchPhonology, LiaisonByTheLastLetter) {
    // The last letter alone doesn't settle it: "gros" links but "bus" doesn't, "on" but not
    // "main", "fait" but not "part", "beaucoup" but not "coup". The linking sound is either added,
    // as in "vuz", or replaces the final one, as s becomes z in "six" and f becomes v in "neuf". A
    // word without letters, or phonemes holding just a stress mark, come back unchanged.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"six", "sˈis", "sˈiz"},   {"grandes", "ɡʁˈɑ̃d", "ɡʁˈɑ̃dz"}, {"gros", "ɡʁˈo", "ɡʁˈoz"},
        {"amis", "amˈi", "amˈi"}, {"vous", "vu", "vuz"},          {"bus", "bˈys", "bˈys"},
        {"on", "ɔ̃", "ɔ̃n"},        {"l'un", "lœ̃", "lœ̃n"},         {"main", "mˈɛ̃", "mˈɛ̃"},
        {"font", "fɔ̃", "fɔ̃t"},     {"grand", "ɡʁˈɑ̃", "ɡʁˈɑ̃t"},    {"avaient", "avˈɛ", "avˈɛt"},
        {"disent", "dˈiz", "dˈizt"}, {"fait", "fˈɛ", "fˈɛt"},     {"part", "pˈaʁ", "pˈaʁ"},
        {"neuf", "nˈœf", "nˈœv"}, {"beaucoup", "bokˈu", "bokˈup"}, {"coup", "kˈu", "kˈu"},
        {"''", "a", "a"},         {"six", "ˈ", "ˈ"},
    };
    for (const auto& [word, phonemes, expected] : cases) {
        EXPECT_EQ(FP::applyLiaison(word, phonemes), expected) << word;
    }
    // Leading stress marks are skipped before the first sound is judged, and the glide w counts as
    // a vowel. With nothing after the marks the answer is false.
    EXPECT_TRUE(FP::startsWithVowel("ˈɑ̃"));
    EXPECT_TRUE(FP::startsWithVowel("wˈi"));
    EXPECT_FALSE(FP::startsWithVowel("ˈˌ"));
    EXPECT_FALSE(FP::startsWithVowel("ʃˈa"));
}

TEST(FrenchPhonology, JoinAttachesMarksAndNeverDoublesSpaces) {
    // The empty word drops out, yet its space and that of "b" together give one space. The comma
    // attaches to "b", while the bracket keeps its space before it and takes "d" directly after.
    EXPECT_EQ(FP::join({{true, "a", false}, {true, "", true}, {true, "b", true}, {false, ",", false},
                        {true, "c", true}, {false, "(", true}, {true, "d", false}}),
              "a b, c (d");
    // Nothing has been written yet when the mark arrives, so its space is dropped too.
    EXPECT_EQ(FP::join({{true, "", true}, {false, "!", true}}), "!");
}

TEST(FrenchPhonology, LookupPrefersCitationFormsThenTheLexicon) {
    // Kind::ipa shows that the answer came from the citation forms and not from the lexicon.
    EXPECT_EQ(FP::lookup("est", frenchLexicon()), (FP::Pronunciation{FP::Pronunciation::Kind::ipa, "ɛ", false}));
    EXPECT_EQ(FP::lookup("héros", frenchLexicon()),
              (FP::Pronunciation{FP::Pronunciation::Kind::lexicon, "eʁˈo", true}));
    // The h aspiré flag must survive a capital, or a sentence starting with the word would lose
    // it.
    EXPECT_EQ(FP::lookup("Héros", frenchLexicon())->hAspire, true);
    EXPECT_EQ(FP::lookup("kiwi", frenchLexicon()), std::nullopt);
}

TEST(FrenchPhonology, WordStress) {
    // In the pairs below, the second value is the h aspiré flag.
    const FP::Lookup lexiconLookup = [](const std::string& word) { return FP::lookup(word, frenchLexicon()); };
    EXPECT_EQ(FP::wordPhonemes("ami", FP::Stress::primary, lexiconLookup), (std::pair<std::string, bool>{"amˈi", false}));
    EXPECT_EQ(FP::wordPhonemes("ami", FP::Stress::secondary, lexiconLookup).first, "amˌi");
    EXPECT_EQ(FP::wordPhonemes("ami", FP::Stress::none, lexiconLookup).first, "ami");
    // An entry without a mark gets one on its last full vowel.
    const KokoroAneLexicon plain({{"regarde", "ʁəɡaʁdə"}}, {}, {});
    const FP::Lookup plainLookup = [&](const std::string& word) { return FP::lookup(word, plain); };
    // The final ə is passed over, so the mark goes before the a.
    EXPECT_EQ(FP::wordPhonemes("regarde", FP::Stress::primary, plainLookup).first, "ʁəɡˈaʁdə");
    const FP::Lookup ipa = [](const std::string& word) -> std::optional<FP::Pronunciation> {
        if (word == "regarde") return FP::Pronunciation{FP::Pronunciation::Kind::ipa, "ʁəɡaʁdə"};
        if (word == "je") return FP::Pronunciation{FP::Pronunciation::Kind::ipa, "ʒə"};
        if (word == "hibou") return FP::Pronunciation{FP::Pronunciation::Kind::ipa, "ʼibu"};
        return std::nullopt;
    };
    EXPECT_EQ(FP::wordPhonemes("regarde", FP::Stress::primary, ipa).first, "ʁəɡˈaʁdə");
    // With no fuller vowel to take it, ə does carry the stress.
    EXPECT_EQ(FP::wordPhonemes("je", FP::Stress::primary, ipa).first, "ʒˈə");
    // The leading ʼ turns into the flag and is gone from the phonemes.
    EXPECT_EQ(FP::wordPhonemes("hibou", FP::Stress::primary, ipa), (std::pair<std::string, bool>{"ibˈu", true}));
    // Unknown pieces read without stress, the whole stressed once, never h-aspiré.
    EXPECT_EQ(FP::wordPhonemes("je-regarde", FP::Stress::primary, ipa), (std::pair<std::string, bool>{"ʒəʁəɡˈaʁdə", false}));
    EXPECT_EQ(FP::wordPhonemes("hibou'je", FP::Stress::secondary, ipa), (std::pair<std::string, bool>{"ibˌuʒə", false}));
    EXPECT_EQ(FP::wordPhonemes("xyzzy", FP::Stress::primary, ipa), (std::pair<std::string, bool>{"", false}));
    // The index counts code points of a UTF-32 string, and -1 means no vowel; addStress then
    // leaves its text alone.
    EXPECT_EQ(FP::lastVowelIndex(U"pst"), -1);
    EXPECT_EQ(FP::addStress("pst", FP::Stress::primary), "pst");
    EXPECT_EQ(FP::stripStress("ˌaˈb"), "ab");
}

TEST(FrenchPhonology, AcronymsAreSpelledLetterByLetter) {
    // Plain capitals without a vowel qualify, even a single letter. Y counts as a vowel here, so
    // it is refused along with A.
    for (const char* yes : {"B", "TGV", "SNCF", "BCDFG"}) EXPECT_TRUE(FP::isSpelledAcronym(yes)) << yes;
    for (const char* no : {"A", "Y", "ÉTÉ", "ABCDEF", "Sncf", "RATP", "ONU", "", "É", "12", "b"}) {
        EXPECT_FALSE(FP::isSpelledAcronym(no)) << no;
    }
    // Letter names get secondary stress except the last, which gets the primary one.
    EXPECT_EQ(FP::spell("sncf"), "ˌɛsˌɛnsˌeˈɛf");
    EXPECT_EQ(FP::spell("tgv"), "tˌeʒˌevˈe");
    // Accented letters add nothing, so t is the last letter named and takes the primary stress.
    EXPECT_EQ(FP::spell("été"), "tˈe");
    EXPECT_EQ(FP::spell("é1"), "");
    EXPECT_EQ(pipeline("TGV"), "tˌeʒˌevˈe");
}

TEST(FrenchPhonology, GeneralIpaMapsToTheVoicePhones) {
    // The spelling steers part of the mapping: "kot" becomes "koːt" through "côte", and the p of
    // "ɔptəniʁ" turns to b through "obtenir". Rows that stay as they are, such as "poste" and
    // "premier", show where a rule must not reach.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"ɥit", "", "yit"},
        {"ʼeʁo‿z", "héros", "eʁoz"},
        {"aɲo", "", "anjo"},
        {"viɲ", "vigne", "viɲ"},
        {"kampaɲ", "campagne", "kampanj"},
        {"kot", "côte", "koːt"},
        {"pti", "petit", "pəti"},
        {"bel", "belle", "bɛl"},
        {"tɛʁe", "terre", "tɛʁe"},
        {"ɔptəniʁ", "obtenir", "ɔbtəniʁ"},
        {"œf", "œuf", "œf"},
        {"bœf", "", "bœf"},
        {"nœtʁ", "neutre", "nøtʁ"},
        {"pʁɔblɛm", "problème", "pʁoblɛm"},
        {"pɔste", "poste", "pɔste"},
        {"kɔlɛ", "collet", "kɔlɛ"},
        {"pʁəmje", "premier", "pʁəmje"},
        {"tablije", "", "tablie"},
    };
    for (const auto& [ipa, word, expected] : cases) EXPECT_EQ(FP::mapToEspeak(ipa, word), expected) << ipa;
    // The captured group is returned, not the whole match, so "elle" yields "ll".
    EXPECT_EQ(FP::allMatches("belle terre", "e(ll|rr)"), (std::vector<std::string>{"ll", "rr"}));
    // An invalid pattern gives an empty list instead of throwing.
    EXPECT_TRUE(FP::allMatches("abc", "(").empty());
}
