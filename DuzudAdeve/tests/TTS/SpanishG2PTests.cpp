/*
 * Checks the conversion of Spanish text to phonemes, from whole sentences down to single rules.
 * The sentence tests run phonemize, whose result combines tokenizing, acronym spelling, the
 * lexicon, word rules, stress and the sound changes between words. The later tests call those
 * steps one at a time, so a broken sentence can be traced to the step that caused it. Expected
 * strings are compared exactly, including spaces and stress marks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Spanish/SpanishG2PRules.h"

using namespace DuzudAdeve;

namespace {
struct Case {
    const char* input;
    const char* expected;
};
}  // namespace

// The rows show how neighbours act on each other. In "un beso" the n becomes m before b, and the b
// stays hard after the nasal; in "tengo 3 gatos" the number is dropped and the g softens after the
// vowel before it. "para" has secondary stress before another word but primary stress before a
// comma or at the end. A word with no readable letters gives nothing while the spaces on both
// sides remain.
TEST(SpanishG2P, SentencesReadByRule) {
    const std::vector<Case> cases{
        {"", ""},
        {"123 _ 4", ""},
        {"¿Qué hora es?", "¿kˈe ˈoɾa ˈes?"},
        {"un beso", "ˈum bˈeso"},
        {"la ciudad es bonita", "la θjuðˈað ˈes βonˈita"},
        {"tengo 3 gatos", "tˈɛŋɡo ɣˈatos"},
        {"Hola, mundo.", "ˈola, mˈundo."},
        {"«Sí», dijo él.", "“sˈi”, dˈixo ˈel."},
        {"para qué", "pˌaɾa kˈe"},
        {"para, dijo", "pˈaɾa, dˈixo"},
        {"para", "pˈaɾa"},
        {"PP", "pˌepˈe"},
        {"B", "bˈe"},
        {"A", "ˈa"},
        {"Y", "i"},
        {"ONU", "ˈonu"},
        {"UNAM", "unˈam"},
        {"pan y vino", "pˈan i βˈino"},
        {"ab ΑΒΓ cd", "ˈaβ  kd"},
        // An apostrophe parts words; the lone "d" then turns to "ð" before the vowel of the next word.
        {"¡Ven d'aquí!", "¡bˈen ð akˈi!"},
        // After a non-pause mark the word before still counts for lenition and sandhi.
        {"un - beso", "ˈun - bˈeso"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpanishG2P::phonemize(c.input, KokoroAneLexicon::empty()), c.expected) << c.input;
    }
}

TEST(SpanishG2P, TheLexiconGoesFirstAndOnlyItsFirstPhoneMeetsTheAllophones) {
    // The entry for "para" is spelled with a capital R that the rules do not produce here, so the
    // output shows whether the lexicon or the rules supplied the word.
    const KokoroAneLexicon lexicon({{"pizza", "pˈitsa"}, {"byte", "bˈait"}, {"para", "pˈaRa"}}, {}, {});
    EXPECT_EQ(SpanishG2P::phonemize("una pizza", lexicon), "ˈuna pˈitsa");
    // "b" after a vowel lenites; the "t" at the end would not have been touched anyway.
    EXPECT_EQ(SpanishG2P::phonemize("este byte", lexicon), "ˈeste βˈait");
    // The lexicon word also acts backwards: its b turns the n of "un" into m, and that nasal in
    // turn keeps the b hard.
    EXPECT_EQ(SpanishG2P::phonemize("un byte", lexicon), "ˈum bˈait");
    // Unstressed and secondary words are never looked up, unless a pause raises them.
    EXPECT_EQ(SpanishG2P::phonemize("para mí", lexicon), "pˌaɾa mˈi");
    EXPECT_EQ(SpanishG2P::phonemize("para", lexicon), "pˈaRa");
}

TEST(SpanishG2P, TheCommittedLexiconOfForeignWords) {
    const auto lexicon =
        KokoroAneLexicon::load(std::string(DUZUDADEVE_EXAMPLE_LEXICONS) + "/es_lexicon_cache.json");
    // "byte" follows the vowel of "la", so its first phone softens to β although the word comes
    // from the lexicon.
    EXPECT_EQ(SpanishG2P::phonemize("Una pizza, el software y la byte.", lexicon), "ˈuna pˈitsa, el sˈoftweɾ i la βˈait.");
    EXPECT_EQ(SpanishG2P::phonemize("un golf, mucho whisky, el jazz", lexicon), "ˈuŋ ɡˈolf, mˈuʧo wˈiski, el ʤˈas");
    // By rule alone the same words read otherwise.
    EXPECT_EQ(SpanishG2P::phonemize("una pizza", KokoroAneLexicon::empty()), "ˈuna pˈiθθa");
}

TEST(SpanishG2P, TokensAcronymsAndSpelling) {
    using SpanishG2P::Token;
    // Each token carries a flag that is true for words and false for marks. Digits and underscores
    // produce no token but still end a word, so "3x_y" gives "x" and "y".
    EXPECT_EQ(SpanishG2P::tokenize("¿Qué, 3x_y?"),
              (std::vector<Token>{{"¿", false}, {"Qué", true}, {",", false}, {"x", true}, {"y", true}, {"?", false}}));
    // The accepted strings are one to five uppercase Spanish consonants, Ñ included. A vowel, a Y,
    // a lowercase letter, a sixth letter or a letter from outside the alphabet is enough to
    // refuse.
    for (const char* yes : {"PP", "B", "TV", "ÑN", "BBCDF"}) EXPECT_TRUE(SpanishG2P::isAcronym(yes)) << yes;
    for (const char* no : {"A", "Y", "ONU", "UNAM", "Pp", "BBCDFG", "ΑΒΓ", "12", "CÇ", "TY"}) {
        EXPECT_FALSE(SpanishG2P::isAcronym(no)) << no;
    }
    // The last letter name takes the primary stress and the one before it the secondary.
    EXPECT_EQ(SpanishG2P::spell("tv"), "tˌeˈube");
    // Characters without a letter name are left out, and here that leaves nothing.
    EXPECT_EQ(SpanishG2P::spell("1ç"), "");
}

TEST(SpanishG2P, AllophonesWithinAWord) {
    using SpanishG2P::applyAllophones;
    // The second argument is the sound before the word, or nullopt when there is none. The third
    // limits the changes to the first phone, as lexicon words need: with it "bˈedad" softens only
    // the b, while "dˈedo" without it softens both d sounds.
    EXPECT_EQ(applyAllophones("", std::nullopt, false), "");
    EXPECT_EQ(applyAllophones("ˈabtos", std::nullopt, false), "ˈabtos");    // b before t stays
    EXPECT_EQ(applyAllophones("ˈaptos", std::nullopt, false), "ˈapːtos");   // p before t lengthens
    EXPECT_EQ(applyAllophones("dˈedo", U'a', false), "ðˈeðo");              // stress marks are skipped
    EXPECT_EQ(applyAllophones("kˈonde", std::nullopt, false), "kˈonde");    // d after a nasal stays
    EXPECT_EQ(applyAllophones("ˈanfoɾa", std::nullopt, false), "ˈamfoɾa");
    EXPECT_EQ(applyAllophones("ˈanxel", std::nullopt, false), "ˈaŋxel");
    EXPECT_EQ(applyAllophones("ɡɾˈande", U'o', false), "ɣɾˈande");
    EXPECT_EQ(applyAllophones("bˈedad", U'o', true), "βˈedad");
}

TEST(SpanishWord, WordsByLettersSyllablesAndStress) {
    // These are results before the allophone step, so "llave" keeps a plain b and "pingüino" a
    // plain n. A word stressed on its third syllable or later gains a secondary stress on the
    // first, as in "carretera", while words in -mente carry two primary marks.
    const std::vector<Case> cases{
        {"rápidamente", "rˈapidamˈente"},
        {"demente", "dˈemˈente"},
        {"muy", "mˈuj"},
        {"hoy", "ˈoɪ"},
        {"hay", "ˈI"},
        {"rey", "rˈA"},
        {"buey", "bwˈA"},
        {"cliente", "kliˈɛnte"},
        {"aliado", "aljˈado"},
        {"Brian", "bɾˈian"},
        {"ruido", "rwˈido"},
        {"cuidado", "kwidˈado"},
        {"quiero", "kjˈeɾo"},
        {"ahora", "aˈoɾa"},
        {"prohibir", "pɾˌoibˈiɾ"},
        {"guerra", "ɡˈera"},
        {"pingüino", "pinɡwˈino"},
        {"gente", "xˈɛnte"},
        {"ring", "rˈiŋ"},
        {"tienen", "tjˈenen"},
        {"examen", "eksˈamen"},
        {"israel", "ˌisraˈel"},
        {"carretera", "kˌaretˈeɾa"},
        {"construcción", "kˌonstɾukθjˈon"},
        {"atlántico", "atlˈantiko"},
        {"llave", "ʎˈabe"},
        {"chico", "ʧˈiko"},
        {"zapato", "θapˈato"},
        {"cd", "kd"},
        {"", ""},
        {"país", "paˈis"},
        {"baúl", "baˈul"},
        {"Façade", "fakˈade"},
        {"reloj", "relˈox"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SpanishG2P::phonemizeWord(c.input, SpanishG2P::Stress::primary), c.expected) << c.input;
    }
    // Below primary stress a word in -mente has a single mark, at the stem, and the ending stays
    // unmarked.
    EXPECT_EQ(SpanishG2P::phonemizeWord("rápidamente", SpanishG2P::Stress::secondary), "rˌapidamente");
    EXPECT_EQ(SpanishG2P::phonemizeWord("carretera", SpanishG2P::Stress::none), "kareteɾa");
    // The open e is only for a primary stress.
    EXPECT_EQ(SpanishG2P::phonemizeWord("gente", SpanishG2P::Stress::secondary), "xˌente");
}

TEST(SpanishWord, ForeignLettersFoldOrDisappear) {
    // The marks on ç, à and ö are removed, but ñ and ü stay because they are read differently from
    // n and u.
    EXPECT_EQ(SpanishG2P::foldForeign("çàöñü"), "caoñü");
    // Letters with no Spanish counterpart vanish without a gap, so the a and b around them become
    // neighbours.
    EXPECT_EQ(SpanishG2P::foldForeign("aαβ日b"), "ab");
    EXPECT_EQ(SpanishG2P::foldForeign("ø"), "");  // no canonical decomposition into a Spanish letter
}
