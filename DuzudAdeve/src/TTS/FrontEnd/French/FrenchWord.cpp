/*
 * Turns one French word into the voice's phonemes. wordPhonemes asks the caller's lookup for a
 * pronunciation: general IPA is first adapted by mapToEspeak, which uses the spelling as evidence,
 * while a lexicon entry has at most its stress replaced. A hyphenated or apostrophised word that
 * is not found is read piece by piece. Acronyms take a separate path, from isSpelledAcronym to
 * spell. Phonemes are edited as char32_t strings, so that an index is one scalar, and all stress
 * placement rests on lastVowelIndex.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/French/FrenchPhonology.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/ReplacingAll.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::FrenchPhonology {

namespace detail {
std::u32string toScalars(std::string_view text) {
    const auto s = platform::text::scalars(text);
    return {s.begin(), s.end()};
}
std::string toUTF8(std::u32string_view scalars) {
    std::string text;
    for (char32_t s : scalars) text += platform::text::utf8(s);
    return text;
}
// A nasal vowel is a base letter followed by the combining tilde U+0303, so its base letter
// matches here and the tilde itself is neither vowel nor consonant.
bool isVowel(char32_t s) { return std::u32string_view(U"aeiouyøœɛɔɑəɜ").find(s) != std::u32string_view::npos; }
// The list holds the IPA ɡ, not the ASCII g, which is why mapToEspeak converts g before it tests
// any consonant.
bool isConsonant(char32_t s) { return std::u32string_view(U"bdfɡklmnpstvzʃʒʁjwɲŋ").find(s) != std::u32string_view::npos; }
bool isStressMark(char32_t s) { return s == U'ˈ' || s == U'ˌ'; }
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Pattern::Pattern(std::string_view source) {
    try {
        regex.emplace(source);
    } catch (const std::exception&) {
    }
}
bool Pattern::contains(std::string_view text) const { return regex && regex->contains(text); }
std::vector<std::string> Pattern::captures(std::string_view text) const {
    std::vector<std::string> found;
    if (!regex) return found;
    for (const auto& match : regex->allMatches(text)) {
        // A match whose group took no part is skipped, so the results need not line up one to one
        // with the matches.
        if (match.groups.size() > 1 && match.groups[1]) found.push_back(*match.groups[1]);
    }
    return found;
}
std::string Pattern::replaceAll(std::string_view text, std::string_view replacement) const {
    return regex ? regex->replaceAll(text, replacement) : std::string(text);
}
}  // namespace detail

using namespace detail;

namespace {
// These can follow a consonant at the start of a syllable, so a pair such as "tʁ" does not close
// the syllable before it.
bool isOnsetSecond(char32_t s) { return s == U'ʁ' || s == U'l' || s == U'j'; }

// These win over the lexicon. They are returned as general IPA, so they still pass through
// mapToEspeak and never carry an aspirated h. Keys are matched exactly, in lower case.
const std::unordered_map<std::string_view, std::string_view>& citationOverrides() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"est", "ɛ"}, {"fils", "fis"}, {"eu", "y"},  {"plus", "ply"}, {"y", "i"},   {"eus", "y"},
        {"tous", "tu"}, {"os", "ɔs"}, {"eut", "y"}, {"un", "œ̃"},     {"ai", "e"},  {"août", "ut"},
        {"six", "sis"}, {"es", "ɛ"},  {"ces", "se"}, {"dix", "dis"},  {"as", "a"},  {"pays", "pɛi"}};
    return table;
}

const std::unordered_map<std::string_view, std::string_view>& letterNames() {
    static const std::unordered_map<std::string_view, std::string_view> names{
        {"a", "a"},  {"b", "be"}, {"c", "se"},  {"d", "de"}, {"e", "ə"},  {"f", "ɛf"}, {"g", "ʒe"},
        {"h", "aʃ"}, {"i", "i"},  {"j", "ʒi"},  {"k", "ka"}, {"l", "ɛl"}, {"m", "ɛm"}, {"n", "ɛn"},
        {"o", "o"},  {"p", "pe"}, {"q", "ky"},  {"r", "ɛʁ"}, {"s", "ɛs"}, {"t", "te"}, {"u", "y"},
        {"v", "ve"}, {"w", "dubləve"}, {"x", "iks"}, {"y", "iɡʁɛk"}, {"z", "zɛd"}};
    return names;
}

// The mark goes directly before the vowel, not before its syllable: "dis" becomes "dˈis". Phonemes
// without a vowel come back unmarked.
std::string insertingMark(std::u32string scalars, char32_t mark) {
    const int at = lastVowelIndex(scalars);
    if (at >= 0) scalars.insert(scalars.begin() + at, mark);
    return toUTF8(scalars);
}

std::vector<std::string> splitAt(std::string_view text, std::u32string_view separators) {
    std::vector<std::string> pieces(1);
    for (char32_t s : toScalars(text)) {
        if (separators.find(s) != std::u32string_view::npos) {
            pieces.emplace_back();
        } else {
            pieces.back() += platform::text::utf8(s);
        }
    }
    std::erase_if(pieces, [](const std::string& piece) { return piece.empty(); });
    return pieces;
}
}  // namespace

std::optional<Pronunciation> lookup(const std::string& word, const KokoroAneLexicon& lexicon) {
    if (const auto it = citationOverrides().find(word); it != citationOverrides().end()) {
        return Pronunciation{Pronunciation::Kind::ipa, std::string(it->second), false};
    }
    auto found = lexicon.lookup(word);
    if (!found) return std::nullopt;
    const bool hAspire = lexicon.hAspireWords().contains(platform::text::lowercased(word));
    return Pronunciation{Pronunciation::Kind::lexicon, std::move(*found), hAspire};
}

std::pair<std::string, bool> wordPhonemes(const std::string& word, Stress stress, const Lookup& lookup) {
    const auto found = lookup(word);
    if (!found) {
        // The recursion goes one level deep, because the pieces no longer contain a separator.
        // They are read without stress so that the joined word gets a single mark on its own last
        // vowel; a piece with no pronunciation adds nothing.
        if (!contains(word, "-") && !contains(word, "'")) return {"", false};
        std::string joined;
        for (const auto& piece : splitAt(word, U"-'")) joined += wordPhonemes(piece, Stress::none, lookup).first;
        return {addStress(joined, stress), false};
    }
    if (found->kind == Pronunciation::Kind::ipa) {
        // The aspirated h is read from the raw phonemes, because mapToEspeak drops the "ʼ".
        return {addStress(mapToEspeak(found->phonemes, word), stress), found->phonemes.starts_with("ʼ")};
    }
    // An entry that marks its own primary stress is trusted as it stands. For any other request
    // its marks are removed first, since addStress only inserts and would leave two.
    if (stress == Stress::primary && contains(found->phonemes, "ˈ")) return {found->phonemes, found->hAspire};
    return {addStress(stripStress(found->phonemes), stress), found->hAspire};
}

std::string stripStress(std::string_view phonemes) {
    return replacingAll(replacingAll(std::string(phonemes), "ˈ", ""), "ˌ", "");
}

// Gives -1 when there is no vowel. In "tablə" the last vowel is a schwa, so the result is 1, the
// "a"; in "ʒə" it is the schwa itself. The earlier vowel that is taken may be another schwa.
int lastVowelIndex(const std::u32string& scalars) {
    for (int i = static_cast<int>(scalars.size()) - 1; i >= 0; --i) {
        if (!isVowel(scalars[static_cast<std::size_t>(i)])) continue;
        if (scalars[static_cast<std::size_t>(i)] != U'ə') return i;
        // A final schwa carries the stress only when it is the word's one vowel.
        for (int k = i - 1; k >= 0; --k) {
            if (isVowel(scalars[static_cast<std::size_t>(k)])) return k;
        }
        return i;
    }
    return -1;
}

std::string addStress(std::string_view phonemes, Stress stress) {
    if (stress == Stress::none) return std::string(phonemes);
    return insertingMark(toScalars(phonemes), stress == Stress::primary ? U'ˈ' : U'ˌ');
}

bool isSpelledAcronym(std::string_view word) {
    if (platform::text::uppercased(word) != word) return false;
    const std::string lower = platform::text::lowercased(word);
    // Text without case, such as digits alone, equals both of its forms and is no acronym.
    if (lower == word) return false;
    const auto characters = platform::text::graphemes(word);
    if (characters.size() == 1) {
        const auto lowerCharacters = platform::text::graphemes(lower);
        // A lone capital is read by its letter name, except "A" and "Y", which are also French
        // words.
        return !lowerCharacters.empty() && letterNames().contains(lowerCharacters.front()) && word != "A" &&
               word != "Y";
    }
    if (characters.size() < 2 || characters.size() > 5) return false;
    static const std::unordered_set<std::string_view> vowels{"A", "E", "I", "O", "U", "Y", "À", "Â", "É",
                                                             "È", "Ê", "Ë", "Î", "Ï", "Ô", "Û", "Ù", "Ü"};
    // One written vowel is enough to have the text read as a word: "SNCF" is spelled, "ONU" is
    // not.
    for (const auto& c : characters) {
        if (vowels.contains(c)) return false;
    }
    return true;
}

// Expects lower-case letters, as the name table has no others; characters without a name are
// skipped. The last name takes the primary stress and the earlier ones the secondary: "sncf" gives
// "ˌɛsˌɛnsˌeˈɛf".
std::string spell(std::string_view word) {
    std::vector<std::string_view> names;
    for (const auto& c : platform::text::graphemes(word)) {
        if (const auto it = letterNames().find(c); it != letterNames().end()) names.push_back(it->second);
    }
    std::string result;
    for (std::size_t i = 0; i < names.size(); ++i) {
        result += i + 1 < names.size() ? insertingMark(toScalars(names[i]), U'ˌ') : addStress(names[i], Stress::primary);
    }
    return result;
}

std::vector<std::string> allMatches(std::string_view text, std::string_view pattern) {
    const Pattern compiled(pattern);
    return compiled.captures(text);
}

// The order of the steps matters: scalars are unified first, the spelling then restores sounds,
// vowel quality is set against the last vowel, and schwas are dropped after that. With an empty
// word the steps that need the spelling are skipped.
std::string mapToEspeak(std::string_view ipaText, std::string_view word) {
    static const Pattern voicedB("b[tsc]");
    static const Pattern doubledConsonant("e(ll|ss|tt|nn|mm|rr)");
    static const Pattern closedO("o(mm|nn|pp|ll|tt|rr|ff|cc)");
    static const Pattern innerPalatal("ɲ(?!$)");
    static const Pattern finalPalatal("(?<=[aeɛ])ɲ$");
    static const Pattern glideAfterCluster("(?<=[bdfɡkpstv][lʁ])ij(?=[aeiouyøœɛɔɑə])");
    static const Pattern longFinal("[ôû][^aeiouyéèêàâîôû]*e?s?$");

    std::u32string ipa;
    for (char32_t s : toScalars(ipaText)) {
        if (s == U'ʼ' || s == U'‿') continue;
        ipa += s == U'g' ? U'ɡ' : s == U'ɥ' ? U'y' : s;
    }
    const bool hasWord = !word.empty();

    // Each pattern runs only where it could match, which spares most words its matcher.
    if (hasWord && contains(word, "b") && voicedB.contains(word)) {
        // Restores a written b that the IPA has devoiced: "absent" with "apsɑ̃" becomes "absɑ̃".
        // One p at most is changed.
        for (std::size_t i = 0; i + 1 < ipa.size(); ++i) {
            if (ipa[i] == U'p' && (ipa[i + 1] == U't' || ipa[i + 1] == U's' || ipa[i + 1] == U'k')) {
                ipa[i] = U'b';
                break;
            }
        }
    }

    const auto letters = platform::text::graphemes(word);
    if (hasWord && ipa.size() >= 2 && letters.size() >= 4 && letters[1] == "e") {
        const auto in = [](std::string_view c, std::initializer_list<std::string_view> set) {
            for (auto s : set) {
                if (c == s) return true;
            }
            return false;
        };
        // Puts back the schwa of a first syllable that the IPA has swallowed: "petit" with "pti"
        // becomes "pəti". A doubled consonant after the e, or s, x or z, rules it out, and so does
        // a second sound that can continue an onset, as in "bl".
        if (!in(letters[0], {"a", "e", "i", "o", "u", "y"}) &&
            !in(letters[2], {"a", "e", "i", "o", "u", "y", "s", "x", "z"}) && letters[2] != letters[3] &&
            isConsonant(ipa[0]) && isConsonant(ipa[1]) && !isOnsetSecond(ipa[1])) {
            ipa.insert(ipa.begin() + 1, U'ə');
        }
    }

    if (hasWord && contains(word, "e")) {
        for (const auto& capture : doubledConsonant.captures(word)) {
            // "essai" with "esɛ" becomes "ɛsɛ". Written "rr" has to be looked up as ʁ. A changed e
            // no longer matches, so a second capture of the same consonant moves on to the next
            // one.
            const std::u32string consonant = capture == "rr" ? U"ʁ" : toScalars(capture).substr(0, 1);
            const auto at = ipa.find(U"e" + consonant);
            if (at != std::u32string::npos) ipa[at] = U'ɛ';
        }
    }

    // Stays valid throughout the loop below, which replaces scalars one for one.
    const int last = lastVowelIndex(ipa);
    const bool isClosedO = hasWord && contains(word, "o") && closedO.contains(word);
    for (std::size_t i = 0; i < ipa.size(); ++i) {
        const bool nasal = i + 1 < ipa.size() && ipa[i + 1] == U'\u0303';
        const bool beforeLast = static_cast<int>(i) < last;
        if (ipa[i] == U'œ' && !nasal) {
            // Before the last vowel œ closes to ø, so "œʁø" becomes "øʁø". In the last one it does
            // so before v, p, t or b unless the word is written with œ: "neuve" gives "nøv", while
            // "œuvre" keeps its vowel.
            if (beforeLast) {
                ipa[i] = U'ø';
            } else if (i + 1 < ipa.size() && std::u32string_view(U"vptb").find(ipa[i + 1]) != std::u32string_view::npos &&
                       !contains(word, "œ")) {
                ipa[i] = U'ø';
            }
        } else if (ipa[i] == U'ɔ' && !nasal && beforeLast) {
            // An open syllable turns ɔ into o, as in "ʃɔkɔla" to "ʃokɔla" and then "ʃokola". In
            // "pɔʁte" the pair ʁt closes the syllable and ɔ stays; a doubled consonant after a
            // written o, as in "bonnet", also keeps it.
            const bool closedSyllable = i + 2 < ipa.size() && isConsonant(ipa[i + 1]) && isConsonant(ipa[i + 2]) &&
                                        !isOnsetSecond(ipa[i + 2]);
            if (!closedSyllable && !isClosedO) ipa[i] = U'o';
        }
    }

    if (ipa.size() > 4) {
        for (std::size_t i = 2; i + 2 < ipa.size(); ++i) {
            // Drops a schwa between single consonants with vowels on both sides: "samədi" becomes
            // "samdi". Each erasure affects the next test, so "ʁədəvəniʁ" loses one schwa and
            // gives "ʁədvəniʁ", not a cluster of three consonants.
            if (ipa[i] == U'ə' && isVowel(ipa[i - 2]) && isConsonant(ipa[i - 1]) && isConsonant(ipa[i + 1]) &&
                isVowel(ipa[i + 2])) {
                ipa.erase(i, 1);
            }
        }
    }

    std::string text = toUTF8(ipa);
    if (contains(text, "ɲ")) {
        // An inner ɲ is always split, so "aɲo" becomes "anjo". A final one is split after a, e or
        // ɛ but kept after i, as in "viɲ".
        text = innerPalatal.replaceAll(text, "nj");
        text = finalPalatal.replaceAll(text, "nj");
    }
    // After a consonant plus l or ʁ, the glide before a vowel is dropped: "kʁije" becomes "kʁie".
    if (contains(text, "ij")) text = glideAfterCluster.replaceAll(text, "i");

    if (hasWord && (contains(word, "ô") || contains(word, "û")) && longFinal.contains(word)) {
        auto scalars = toScalars(text);
        // "côte" with "kot" becomes "koːt". "goût" also fits the pattern, but its vowel is u and
        // stays short.
        const int at = lastVowelIndex(scalars);
        if (at >= 0 && (scalars[static_cast<std::size_t>(at)] == U'o' || scalars[static_cast<std::size_t>(at)] == U'y')) {
            scalars.insert(scalars.begin() + at + 1, U'ː');
            text = toUTF8(scalars);
        }
    }
    return text;
}

}  // namespace DuzudAdeve::FrenchPhonology
