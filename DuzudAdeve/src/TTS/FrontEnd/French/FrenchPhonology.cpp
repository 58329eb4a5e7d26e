/*
 * Turns French text into a phoneme string. The text is first normalised and cut into word and mark
 * tokens; each word is then read as part of a fixed phrase, a spelled acronym, or a word with a
 * possible elided prefix and a stress level. A last loop adds liaison consonants between
 * neighbouring words and joins the pieces. Pronunciations come from the caller's lookup function.
 * The word tables are compared with lower-cased tokens, so their entries must be lower case with
 * straight apostrophes.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/French/FrenchPhonology.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/ReplacingAll.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::FrenchPhonology {

using namespace detail;

namespace {
using Set = std::unordered_set<std::string_view>;

// One entry in words stands for one token, so "c'est-à-dire" is a single word here: the tokenizer
// keeps inner apostrophes and hyphens. The phonemes are used as they stand, without a lookup.
struct Phrase {
    std::vector<std::string_view> words;
    std::string_view phonemes;
};

const std::vector<Phrase>& phrases() {
    static const std::vector<Phrase> table{{{"tout", "le", "monde"}, "tulmˈɔ̃d"},
                                           {{"parce", "que"}, "paʁskˌə"},
                                           {{"est-ce", "que"}, "ɛs kə"},
                                           {{"c'est-à-dire"}, "sɛtadˈiʁ"},
                                           {{"etc"}, "ɛtseteʁˈa"}};
    return table;
}

// Keys are written without the apostrophe, since the callers cut it off before searching: for
// "l'ami" the key is "l".
const std::unordered_map<std::string_view, std::string_view>& elisionPrefixes() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"jusqu", "ʒysk"}, {"lorsqu", "lɔʁsk"}, {"puisqu", "pɥisk"}, {"quoiqu", "kwak"}, {"qu", "k"},
        {"l", "l"},        {"c", "s"},          {"d", "d"},          {"j", "ʒ"},         {"m", "m"},
        {"n", "n"},        {"s", "s"},          {"t", "t"}};
    return table;
}

// Consulted only for parts after a hyphen: the "je" of "suis-je" adds a single consonant and needs
// no lookup.
const std::unordered_map<std::string_view, std::string_view>& reducedClitics() {
    static const std::unordered_map<std::string_view, std::string_view> table{{"je", "ʒ"}, {"ce", "s"}};
    return table;
}

// Also for parts after a hyphen only. The word "lui" is unstressed in "dis-lui", but standing
// alone it gets secondary stress from a later table.
const Set& unstressedClitics() {
    static const Set words{"il", "ils", "on", "vous", "nous", "tu", "le", "la", "les", "en", "y", "lui", "leur"};
    return words;
}

// Applies to whole words and to the first part of a hyphenated word. A whole word listed here
// still gets full stress before a pause or at the end of the text.
const Set& unstressedWords() {
    static const Set words{
        "de",     "les",   "la",     "et",     "le",     "des",    "à",      "un",    "est",   "du",    "en",
        "une",    "que",   "qui",    "a",      "il",     "pour",   "dans",   "plus",  "sur",   "au",    "ce",
        "ou",     "se",    "qu",     "leur",   "aux",    "par",    "comme",  "mais",  "autres", "vous", "ne",
        "tout",   "y",     "ils",    "on",     "leurs",  "peu",    "tous",   "son",   "elle",  "cette", "car",
        "ces",    "sa",    "autre",  "elles",  "toute",  "ses",    "chaque", "sans",  "sous",  "nous",  "entre",
        "très",   "nos",   "dont",   "où",     "vos",    "tel",    "quand",  "lors",  "vers",  "eu",    "toutes",
        "tels",   "près",  "non",    "celles", "furent", "me",     "ceux",   "notre", "quel",  "cet",   "telle",
        "quelle", "je",    "ni",     "mes",    "chez",   "ça",     "quant",  "dès",   "votre", "faut",  "sommes",
        "l",      "d",     "j",      "m",      "n",      "s",      "t",      "c",     "jusqu", "lorsqu", "puisqu",
        "te",     "tu",    "mon",    "ma",     "ton",    "ta",     "pas",    "contre"};
    return words;
}

const Set& secondaryWords() {
    static const Set words{"avec",   "aussi",    "plusieurs", "cela",   "ainsi",  "beaucoup", "après",
                           "plupart", "quelques", "encore",   "soit",   "assez",  "parmi",    "toujours",
                           "afin",   "presque",  "alors",     "avant",  "mieux",  "durant",   "tandis",
                           "rien",   "depuis",   "comment",   "quelque", "néanmoins", "jamais", "loin",
                           "autour", "toutefois", "lorsque",  "puisque", "lui"};
    return words;
}

// Compared with the text of the following token; a word right before one of these is read with
// primary stress.
const Set& pauseMarks() {
    static const Set marks{",", ".", "!", "?", ";", ":", "—", "…", "(", ")", "«", "»", "\"", "“", "”"};
    return marks;
}

// Words that take a linking z although their spelling may say otherwise: "nous" and "puis" end in
// us and is, which applyLiaison would otherwise leave without one.
const Set& sLiaisonWords() {
    static const Set words{"plus", "nous", "vous", "sous", "dans", "pas",     "mais",  "très",  "jamais", "trois",
                           "moins", "puis", "depuis", "alors", "toujours", "après", "dès", "chez", "assez"};
    return words;
}

const Set& nasalLiaisonWords() {
    static const Set words{"en", "on", "un", "bien", "son", "mon", "ton", "aucun", "rien", "bon", "certain", "plein",
                           "lun"};
    return words;
}

const Set& tLiaisonWords() {
    static const Set words{"tout", "sont", "ont",  "fait",  "peut",    "doit",   "vont", "font",
                           "dont", "quand", "grand", "petit", "avant", "pendant", "devant", "était",
                           "est",  "soit", "furent", "sept", "huit",  "vingt",   "fort",   "trop"};
    return words;
}

std::u32string withoutStress(std::u32string scalars) {
    std::erase_if(scalars, isStressMark);
    return scalars;
}

// One piece of the output. The written word is kept beside its phonemes because the liaison rules
// depend on spelling; for marks it stays empty. The hAspire flag keeps the word before it from
// linking.
struct Item {
    bool isWord = false;
    std::string phonemes;
    std::string word;
    bool hAspire = false;
    bool spaceBefore = false;
};

// A hyphenated word read part by part, clitics after the hyphen unstressed or reduced.
std::pair<std::string, bool> compoundPhonemes(const std::string& word, const Lookup& lookup) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : word) {
        if (c == '-') {
            if (!part.empty()) parts.push_back(std::exchange(part, {}));
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(std::move(part));
    // Runs parallel to parts: every branch below adds exactly one entry, and the liaison step
    // relies on equal indexes.
    std::vector<std::pair<std::string, bool>> read;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const auto& p = parts[k];
        if (k == 0) {
            read.push_back(wordPhonemes(p, unstressedWords().contains(p) ? Stress::none : Stress::primary, lookup));
        } else if (p == "t") {
            // The linking t of "a-t-il" is a sound of its own and is not looked up. Before the
            // vowel of "il", applyLiaison sees that it already ends in t and does not double it.
            read.emplace_back("t", false);
        } else if (const auto it = reducedClitics().find(p); it != reducedClitics().end()) {
            read.emplace_back(std::string(it->second), false);
        } else if (unstressedClitics().contains(p)) {
            read.push_back(wordPhonemes(p, Stress::none, lookup));
        } else if (p == "moi" || p == "toi") {
            read.push_back(wordPhonemes(p, Stress::secondary, lookup));
        } else {
            read.push_back(wordPhonemes(p, Stress::primary, lookup));
        }
    }
    std::string phonemes;
    for (std::size_t k = 0; k < read.size(); ++k) {
        // A part links to the next one when that begins with a vowel sound and is not flagged as
        // an aspirated h, the same condition phonemize uses between words.
        if (k + 1 < read.size() && !read[k + 1].second && startsWithVowel(read[k + 1].first)) {
            phonemes += applyLiaison(parts[k], read[k].first);
        } else {
            phonemes += read[k].first;
        }
    }
    // The flag of the first part stands for the whole compound, since that is where the preceding
    // word would link.
    return {phonemes, !read.empty() && read.front().second};
}
// The phrase at `index`, with every token's lower-cased text at hand.
std::optional<std::pair<std::size_t, std::string>> matchPhraseIn(const std::vector<Token>& tokens,
                                                                 const std::vector<std::string>& lowers,
                                                                 std::size_t index) {
    for (const auto& phrase : phrases()) {
        const std::size_t count = phrase.words.size();
        // The index is compared first because the sizes are unsigned, and subtracting a larger
        // index would wrap round to a huge number.
        if (index > tokens.size() || tokens.size() - index < count) continue;
        bool matches = true;
        for (std::size_t k = 0; k < count && matches; ++k) {
            // Demanding word tokens means a comma inside "parce, que" breaks the phrase. The first
            // phrase in table order that fits wins.
            matches = tokens[index + k].isWord && lowers[index + k] == phrase.words[k];
        }
        if (matches) return std::pair{count, std::string(phrase.phonemes)};
    }
    return std::nullopt;
}
}  // namespace

// Cuts text into words and single marks and records whether white space came before. Apostrophes
// and hyphens belong to a word when a letter follows, so "l'ami" is one token, while in "mot-" the
// hyphen becomes a mark.
std::vector<Token> tokenize(std::string_view text) {
    const auto characters = platform::text::graphemes(text);
    const std::size_t n = characters.size();
    const auto isLetter = [&](std::size_t i) { return i < n && platform::text::isLetterCharacter(characters[i]); };
    std::vector<Token> tokens;
    bool pendingSpace = false;
    std::size_t i = 0;
    while (i < n) {
        const auto& c = characters[i];
        if (platform::text::isWhiteSpaceCharacter(c)) {
            pendingSpace = true;
            ++i;
        } else if (isLetter(i)) {
            std::string word;
            while (isLetter(i)) word += characters[i++];
            while (i < n && (characters[i] == "'" || characters[i] == "-") && isLetter(i + 1)) {
                word += characters[i++];
                while (isLetter(i)) word += characters[i++];
            }
            // A closing apostrophe is kept on the word, because phonemize recognises a detached
            // prefix such as "l'" by it.
            if (i < n && characters[i] == "'") word += characters[i++];
            tokens.push_back({std::move(word), true, std::exchange(pendingSpace, false)});
        } else if (platform::text::isNumberCharacter(c) || c == "_") {
            // Digits and underscores are dropped without clearing the pending space: in "le 3 mai"
            // the token "mai" still counts as preceded by a space.
            ++i;
        } else {
            tokens.push_back({c, false, std::exchange(pendingSpace, false)});
            ++i;
        }
    }
    return tokens;
}

std::optional<std::pair<std::size_t, std::string>> matchPhrase(const std::vector<Token>& tokens, std::size_t index) {
    // Lower-cases the full token list at each call; phonemize avoids that by passing the forms it
    // has already prepared.
    std::vector<std::string> lowers;
    for (const auto& token : tokens) lowers.push_back(platform::text::lowercased(token.text));
    return matchPhraseIn(tokens, lowers, index);
}

// Leading stress marks are passed over and the first real sound decides. The glides w and j count
// as vowels here; empty input or stress marks alone give false.
bool startsWithVowel(std::string_view phonemes) {
    for (char32_t s : toScalars(phonemes)) {
        if (isStressMark(s)) continue;
        return isVowel(s) || s == U'w' || s == U'j';
    }
    return false;
}

// Returns the phonemes with a linking consonant added, with the last sound changed, or as they
// were. The callers have already made sure that a vowel sound follows. The last written letter
// chooses the rule and the last sound, ignoring stress, tells whether the consonant is already
// heard. The word must be lower case, as the tables and patterns are.
std::string applyLiaison(std::string_view writtenWord, std::string_view phonemes) {
    static const Pattern sFree("(is|us|és)$");
    static const Pattern tLinking("(ait|aient|eut|ont)$");
    const std::string w = replacingAll(std::string(writtenWord), "'", "");
    const auto letters = platform::text::graphemes(w);
    if (letters.empty()) return std::string(phonemes);
    const std::u32string spoken = withoutStress(toScalars(phonemes));
    if (spoken.empty()) return std::string(phonemes);
    const char32_t p = spoken.back();
    const std::string_view c = letters.back();
    const std::string same(phonemes);
    const auto replacingLast = [&](char32_t by) {
        auto scalars = toScalars(phonemes);
        scalars.back() = by;
        return toUTF8(scalars);
    };
    if (c == "s" || c == "x" || c == "z") {
        if (p == U'z' || p == U's') {
            // A final s sound is voiced in these two numbers, so "sis" becomes "siz" instead of
            // gaining a second consonant.
            if (w == "six" || w == "dix") return replacingLast(U'z');
            return w.ends_with("es") ? same + "z" : same;
        }
        if (sLiaisonWords().contains(w)) return same + "z";
        // The plain substring tests spare the regex for most words and cannot change the result,
        // since each alternative of the pattern is among them. "souris" is held back here, while
        // "grands" gains a z.
        const bool free = (contains(w, "is") || contains(w, "us") || contains(w, "és")) && sFree.contains(w);
        return free ? same : same + "z";
    }
    // The last scalar must be the combining tilde of a nasal vowel: "bon" read as bɔ̃ becomes
    // bɔ̃n, but a reading that already ends in n stays.
    if (c == "n") return nasalLiaisonWords().contains(w) && p == U'\u0303' ? same + "n" : same;
    if (c == "t" || c == "d") {
        // Covers verb plurals with a silent ending: "parlent" ends in the sound l and gains a t.
        if (w.ends_with("ent") && isConsonant(p)) return same + "t";
        if (p == U't' || p == U'd') return same;
        if (tLiaisonWords().contains(w)) return same + "t";
        // Verb endings outside the word list, as in "parlait", link through the pattern; the
        // substring tests again only save running it.
        const bool linking = (contains(w, "ai") || contains(w, "eut") || contains(w, "ont")) && tLinking.contains(w);
        return linking ? same + "t" : same;
    }
    // The f of "neuf" is voiced to v before a vowel; other words in f stay unchanged.
    if (c == "f") return w == "neuf" && p == U'f' ? replacingLast(U'v') : same;
    if (c == "p" && (w == "trop" || w == "beaucoup")) return p == U'p' ? same : same + "p";
    return same;
}

std::string join(const std::vector<JoinEntry>& entries) {
    std::string result;
    bool previousWasWord = false;
    bool pendingSpace = false;
    for (const auto& entry : entries) {
        // An entry without text is skipped, but a space before it carries over to the next one.
        // Two words in a row get a space even when none was recorded, while a mark gets one only
        // where the text had it, so "oui, non" keeps its comma attached.
        pendingSpace = pendingSpace || entry.spaceBefore;
        if (entry.text.empty()) continue;
        if (!result.empty() && ((previousWasWord && entry.isWord) || pendingSpace)) result += ' ';
        result += entry.text;
        previousWasWord = entry.isWord;
        pendingSpace = false;
    }
    return result;
}

// Typographic apostrophes become straight ones, the only form the tokenizer and the prefix search
// know. The lower-cased list matches the tokens index by index, which the phrase search relies on.
Prepared prepare(std::string_view input) {
    std::string text = platform::text::nfc(input);
    text = replacingAll(replacingAll(replacingAll(std::move(text), "’", "'"), "«", "“"), "»", "”");
    Prepared prepared;
    prepared.tokens = tokenize(text);
    prepared.lowers.reserve(prepared.tokens.size());
    for (const auto& token : prepared.tokens) prepared.lowers.push_back(platform::text::lowercased(token.text));
    return prepared;
}

std::string phonemize(std::string_view text, const IsLexiconEntry& isLexiconEntry, const Lookup& lookup) {
    return phonemize(prepare(text), isLexiconEntry, lookup, true);
}

// With assemble false the words still go through lookup but the result is empty; FrenchG2P uses
// that to learn which words are missing before the real pass.
std::string phonemize(const Prepared& prepared, const IsLexiconEntry& isLexiconEntry, const Lookup& lookup,
                      bool assemble) {
    const auto& tokens = prepared.tokens;
    const auto& lowers = prepared.lowers;
    if (tokens.empty()) return {};

    std::vector<Item> items;
    std::size_t skip = 0;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const auto& token = tokens[index];
        if (skip > 0) {
            --skip;
            continue;
        }
        if (!token.isWord) {
            items.push_back({false, token.text, "", false, token.spaceBefore});
            continue;
        }
        if (auto phrase = matchPhraseIn(tokens, lowers, index)) {
            // The phrase stands under its last word, which decides the liaison with what follows:
            // for "tout le monde" that is "monde". The two tokens after the first are then
            // skipped.
            items.push_back({true, std::move(phrase->second), lowers[index + phrase->first - 1], false,
                             token.spaceBefore});
            skip = phrase->first - 1;
            continue;
        }
        const std::string& lower = lowers[index];
        // Noted before the apostrophes are removed, because it tells the prefix "l'" apart from a
        // bare letter l.
        const bool endsWithApostrophe = lower.ends_with("'");
        std::string s = lower;
        while (s.ends_with("'")) s.pop_back();
        if (isSpelledAcronym(token.text)) {
            items.push_back({true, spell(s), s, false, token.spaceBefore});
            continue;
        }

        std::string prefix;
        // A detached prefix leaves no word to look up, so the item holds the prefix sound alone.
        // Its written word is empty, and applyLiaison leaves such an item unchanged.
        if (const auto it = elisionPrefixes().find(s); endsWithApostrophe && it != elisionPrefixes().end()) {
            prefix = it->second;
            s.clear();
        } else if (contains(s, "'") && !isLexiconEntry(s)) {
            const auto at = s.find('\'');
            if (const auto head = elisionPrefixes().find(std::string_view(s).substr(0, at));
                head != elisionPrefixes().end()) {
                prefix = head->second;
                s = s.substr(at + 1);
            }
        }

        std::string w = s;
        // A lexicon entry such as "d'accord" would keep its prefix in s for the lookup, while
        // stress and liaison go by the bare "accord" in w.
        if (const auto at = s.find('\''); at != std::string::npos && elisionPrefixes().contains(std::string_view(s).substr(0, at))) {
            w = s.substr(at + 1);
        }
        Stress stress = unstressedWords().contains(w)  ? Stress::none
                        : secondaryWords().contains(w) ? Stress::secondary
                                                       : Stress::primary;
        // The end of the text acts as a full stop, so a last word such as "avec" is raised from
        // secondary to primary stress.
        const std::string_view following = index + 1 < tokens.size() ? std::string_view(tokens[index + 1].text) : ".";
        if (stress != Stress::primary && pauseMarks().contains(following)) stress = Stress::primary;

        std::pair<std::string, bool> read;
        // Only a compound with primary stress is read part by part; one listed in a stress table
        // would be looked up whole.
        if (contains(s, "-") && stress == Stress::primary) {
            read = compoundPhonemes(s, lookup);
        } else if (!s.empty()) {
            read = wordPhonemes(s, stress, lookup);
        }
        // The prefix goes into the same item as its word, so no space can come between them.
        if (!prefix.empty()) read.first = mapToEspeak(prefix, "") + read.first;
        items.push_back({true, std::move(read.first), std::move(w), read.second, token.spaceBefore});
    }
    if (!assemble) return {};

    std::vector<JoinEntry> entries;
    entries.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto& item = items[i];
        // Only directly adjacent words link; a mark between them is an item of its own and blocks
        // it. The loop must run forwards, because an item's phonemes are moved away right after
        // this step and the word before it needs to have read them first.
        if (item.isWord && i + 1 < items.size() && items[i + 1].isWord && !items[i + 1].hAspire &&
            startsWithVowel(items[i + 1].phonemes)) {
            item.phonemes = applyLiaison(item.word, item.phonemes);
        }
        entries.push_back({item.isWord, std::move(item.phonemes), item.spaceBefore});
    }
    return join(entries);
}

}  // namespace DuzudAdeve::FrenchPhonology
