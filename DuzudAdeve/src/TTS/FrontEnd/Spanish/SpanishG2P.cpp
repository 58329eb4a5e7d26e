/*
 * Turns Spanish text into a phone string with stress marks. phonemize normalizes the text, splits
 * it into words and punctuation, gives a word its stress level, and takes its phones from the
 * lexicon, from spelled letter names or from the rules of phonemizeWord. Words are handled left to
 * right, because the last phone of one affects the first sound of the next, and that next word can
 * in turn change the end of the one already stored. join puts the spaces back.
 */
#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/ReplacingAll.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Spanish/SpanishG2PRules.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::SpanishG2P {

namespace {
using Set = std::unordered_set<std::string_view>;

const Set& unstressedWords() {
    static const Set words{"de", "la", "el", "en", "que", "y", "los", "a", "las", "se", "del", "con",
                           "su", "por", "o", "al", "sus", "si", "lo", "le", "sin", "tras", "e", "quien",
                           "u", "nos", "mis", "me", "te", "mi", "tu", "tus", "les", "os"};
    return words;
}

const Set& secondaryWords() {
    static const Set words{"para", "como", "entre", "pero", "cuando", "sobre", "desde", "hacia", "hasta",
                           "quienes", "bajo", "aunque", "donde", "mientras", "porque", "nuestros", "nuestra",
                           "nuestro", "nuestras", "ante", "cuanto"};
    return words;
}

// The names are ordinary spellings that spell passes through phonemizeWord. Accented vowels have
// no entry, so isAcronym rejects a word that holds one.
const std::unordered_map<std::string_view, std::string_view>& letterNames() {
    static const std::unordered_map<std::string_view, std::string_view> names{
        {"a", "a"},   {"b", "be"},   {"c", "ce"},  {"d", "de"},  {"e", "e"},     {"f", "efe"},  {"g", "ge"},
        {"h", "ache"}, {"i", "i"},   {"j", "jota"}, {"k", "ka"}, {"l", "ele"},   {"m", "eme"},  {"n", "ene"},
        {"ñ", "eñe"}, {"o", "o"},    {"p", "pe"},  {"q", "cu"},  {"r", "ere"},   {"s", "ese"},  {"t", "te"},
        {"u", "u"},   {"v", "uve"},  {"w", "uvedoble"}, {"x", "equis"}, {"y", "igriega"}, {"z", "zeta"}};
    return names;
}

// Used twice by phonemize: a word before one of these marks gets full stress, and the sound
// context is cleared after the mark.
const Set& pauseMarks() {
    static const Set marks{",", ".", "!", "?", ";", ":", "—", "…", "(", ")", "«", "»", "\"", "“", "”"};
    return marks;
}

const Set& attachLeft() {
    static const Set marks{",", ".", "!", "?", ";", ":", "…", ")", "»", "”"};
    return marks;
}

const Set& attachRight() {
    static const Set marks{"¿", "¡", "(", "«", "“"};
    return marks;
}

bool isNasal(char32_t p) { return p == U'm' || p == U'n' || p == U'ɲ' || p == U'ŋ'; }

// The capitals include diphthong symbols that nucleus writes, such as A for ei, so a consonant
// before a diphthong counts as standing before a vowel.
bool isVocalic(char32_t p) {
    static constexpr std::u32string_view phones = U"aeiouɛIAWOɪʊ";
    return phones.find(p) != std::u32string_view::npos;
}

bool isStressMark(char32_t s) { return s == U'ˈ' || s == U'ˌ'; }

std::optional<char32_t> lastScalar(std::string_view text) {
    const auto s = platform::text::scalars(text);
    if (s.empty()) return std::nullopt;
    return s.back();
}
}  // namespace

// Only a grapheme's first scalar is classified, so combining marks stay with their letter. White
// space, digits and underscores end a word and vanish: "a1b" gives the words a and b.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::string word;
    for (const auto& c : platform::text::graphemes(text)) {
        const char32_t first = platform::text::firstScalar(c);
        if (platform::text::isAlphabetic(first)) {
            word += c;
            continue;
        }
        if (!word.empty()) tokens.push_back({std::exchange(word, {}), true});
        if (!platform::text::isWhiteSpace(first) && !platform::text::isNumeric(first) && c != "_") {
            tokens.push_back({c, false});
        }
    }
    if (!word.empty()) tokens.push_back({std::move(word), true});
    return tokens;
}

bool isAcronym(std::string_view word) {
    // A word without letter case equals its own lower-case form and is refused here.
    if (platform::text::uppercased(word) != word || platform::text::lowercased(word) == word) return false;
    const auto letters = platform::text::graphemes(platform::text::lowercased(word));
    for (const auto& c : letters) {
        if (!letterNames().contains(c)) return false;
    }
    // A lone consonant is spelled, a lone vowel or y is not. Among longer words DVD is spelled
    // out, while ONU has vowels and is read as a word.
    if (letters.size() == 1) {
        static const Set vowelsAndY{"a", "e", "i", "o", "u", "y"};
        return !vowelsAndY.contains(letters[0]);
    }
    if (letters.size() <= 5) {
        for (const auto& c : letters) {
            if (isVowelLetter(c) || c == "y") return false;
        }
        return true;
    }
    return false;
}

std::string spell(std::string_view word) {
    std::vector<std::string> names;
    for (const auto& c : platform::text::graphemes(platform::text::lowercased(word))) {
        if (const auto it = letterNames().find(c); it != letterNames().end()) {
            names.push_back(phonemizeWord(it->second, Stress::primary));
        }
    }
    std::string result;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the last name keeps its primary stress; the earlier ones drop to secondary, so DVD
        // becomes dˌeˌubedˈe.
        result += i + 1 < names.size() ? replacingAll(names[i], "ˈ", "ˌ") : names[i];
    }
    return result;
}

std::string stripStress(std::string_view phones) {
    return replacingAll(replacingAll(std::string(phones), "ˈ", ""), "ˌ", "");
}

// Rewrites consonants by their neighbours. previous is the phone before the text, empty after a
// pause; firstPhoneOnly limits the change to the first phone, as for lexicon entries, whose later
// phones are kept as given.
std::string applyAllophones(std::string_view phones, std::optional<char32_t> previous, bool firstPhoneOnly) {
    const auto scalars = platform::text::scalars(phones);
    std::string out;
    std::optional<char32_t> p = previous;
    bool ruled = false;
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t x = scalars[i];
        if (isStressMark(x) || (firstPhoneOnly && ruled)) {
            out += platform::text::utf8(x);
            continue;
        }
        ruled = true;
        // Stress marks can sit between a consonant and its vowel, so they are skipped to find the
        // next phone.
        std::optional<char32_t> next;
        for (std::size_t j = i + 1; j < scalars.size(); ++j) {
            if (!isStressMark(scalars[j])) {
                next = scalars[j];
                break;
            }
        }
        // After a pause or a nasal b, d and ɡ stay hard. Elsewhere b softens unless t follows,
        // while d and ɡ also need a vowel, glide or liquid after them: la boca has β, un beso
        // keeps b.
        const bool afterPauseOrNasal = !p || isNasal(*p);
        const auto lenites = [&] {
            return next && (isVocalic(*next) || *next == U'ɾ' || *next == U'l' || *next == U'w' || *next == U'j' ||
                            *next == U'r') &&
                   !afterPauseOrNasal;
        };
        std::u32string written(1, x);
        if (x == U'b') {
            if (!afterPauseOrNasal && next != U't') written = U"β";
        } else if (x == U'd') {
            if (lenites()) written = U"ð";
        } else if (x == U'ɡ') {
            if (lenites()) written = U"ɣ";
        } else if (x == U'n') {
            if (next == U'b' || next == U'p' || next == U'f') written = U"m";
            else if (next == U'ɡ' || next == U'x') written = U"ŋ";
        } else if (x == U'p') {
            if (next == U't') written = U"pː";
        }
        for (char32_t w : written) out += platform::text::utf8(w);
        // The written phone, not the input one, is the context for the next: n before b becomes m,
        // which is still nasal and keeps that b hard.
        p = written.back();
    }
    return out;
}

// Words and unlisted marks such as the dash get a space after them; a left-attaching mark first
// removes the spaces before it, and an opening mark adds none. The entries ¿, a, ? give "¿a?".
std::string join(const std::vector<std::pair<bool, std::string>>& entries) {
    std::string result;
    for (const auto& [isWord, text] : entries) {
        if (!isWord && attachLeft().contains(text)) {
            while (!result.empty() && result.back() == ' ') result.pop_back();
            result += text + " ";
        } else if (!isWord && attachRight().contains(text)) {
            result += text;
        } else {
            result += text + " ";
        }
    }
    const auto begin = result.find_first_not_of(" \t");
    if (begin == std::string::npos) return {};
    return result.substr(begin, result.find_last_not_of(" \t") - begin + 1);
}

std::string phonemize(std::string_view input, const KokoroAneLexicon& lexicon) {
    // The letter tables hold composed characters, so a decomposed á must be composed before the
    // lookups.
    std::string text = platform::text::nfc(input);
    text = replacingAll(replacingAll(std::move(text), "«", "“"), "»", "”");
    text = replacingAll(std::move(text), "'", " ");
    const auto tokens = tokenize(text);

    std::vector<Item> items;
    items.reserve(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        if (!token.isWord) {
            items.push_back({ItemKind::punctuation, token.text, Stress::primary});
            continue;
        }
        std::string lower = platform::text::lowercased(token.text);
        Stress stress = unstressedWords().contains(lower)   ? Stress::none
                        : secondaryWords().contains(lower) ? Stress::secondary
                                                           : Stress::primary;
        // A missing next token counts as a full stop, so para at the end of the text is raised
        // from secondary to primary stress.
        const std::string_view following = i + 1 < tokens.size() ? std::string_view(tokens[i + 1].text) : ".";
        if (stress != Stress::primary && pauseMarks().contains(following)) stress = Stress::primary;
        items.push_back({isAcronym(token.text) ? ItemKind::acronym : ItemKind::word, std::move(lower), stress});
    }

    std::vector<std::pair<bool, std::string>> entries;
    std::optional<char32_t> previous;
    for (const auto& item : items) {
        if (item.kind == ItemKind::punctuation) {
            entries.emplace_back(false, item.text);
            if (pauseMarks().contains(item.text)) previous.reset();
            continue;
        }
        std::string pronunciation;
        bool firstPhoneOnly = false;
        if (item.kind == ItemKind::acronym) {
            pronunciation = spell(item.text);
        } else {
            std::optional<std::string> found;
            // Words of reduced stress skip the lexicon; phonemizeWord then writes their weaker
            // mark or none.
            if (item.stress == Stress::primary) found = lexicon.lookup(item.text);
            if (found) {
                pronunciation = std::move(*found);
                firstPhoneOnly = true;
            } else if (item.text == "y") {
                pronunciation = "i";
            } else {
                pronunciation = phonemizeWord(item.text, item.stress);
            }
        }
        std::string r = applyAllophones(pronunciation, previous, firstPhoneOnly);
        const std::string s = stripStress(r);
        // The end of the stored word can be settled only now that the next sound is known. With un
        // and then beso by rule, b stays hard after n, and the stored un becomes um. A mark
        // between the words blocks this.
        if (previous && !entries.empty() && entries.back().first && !s.empty()) {
            const char32_t f = platform::text::scalars(s).front();
            auto& p = entries.back().second;
            const auto pLast = lastScalar(p);
            std::optional<char32_t> replacement;
            if (pLast == U'n' && (f == U'p' || f == U'b')) {
                replacement = U'm';
            } else if (pLast == U'n' && (f == U'ɡ' || f == U'x')) {
                replacement = U'ŋ';
            } else if (pLast == U'd' && std::u32string_view(U"aeiou").find(f) != std::u32string_view::npos) {
                replacement = U'ð';
            }
            if (replacement) {
                p.pop_back();  // n and d are one byte each
                p += platform::text::utf8(*replacement);
            }
        }
        entries.emplace_back(true, std::move(r));
        // A word that yields no phones leaves the context of the word before it.
        if (!s.empty()) previous = lastScalar(s);
    }
    return join(entries);
}

}  // namespace DuzudAdeve::SpanishG2P
