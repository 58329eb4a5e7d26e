/*
 * Turns English text into one phoneme string. phonemize straightens apostrophes, splits the text
 * into word and punctuation tokens and passes each word to resolveWord, which tries its sources in
 * a fixed order and takes the first hit. The compound and possessive steps call back into
 * resolveWord with smaller pieces. The lexicons are set at construction and just read afterwards,
 * while the fallback comes with each call. An empty optional means that a step found nothing and
 * the next one may try; at the top level it drops the word.
 */
#include "DuzudAdeve/src/TTS/Kokoro/KokoroAneEnglishPhonemizer.h"

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/EnglishInitialisms.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

const AppLogger& phonemizerLogger() {
    static const AppLogger instance("KokoroAneEnglishPhonemizer");
    return instance;
}

bool isLetterOrNumber(std::string_view character) {
    return platform::text::isLetterCharacter(character) || platform::text::isNumberCharacter(character);
}

std::string joinedTokens(const std::vector<std::string>& tokens) {
    std::string joined;
    for (const auto& token : tokens) joined += token;
    return joined;
}

bool endsWith(std::string_view text, std::string_view tail) {
    // The size test has to come first, because the unsigned subtraction would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The possessive ending after the base's phonemes, chosen by their last character.
std::string possessiveEnding(const std::string& phonemes) {
    // Compares whole characters, as most of these phonetic letters take more than one byte.
    // Phonemes ending in "t" get "s", those ending in "s" get the extra syllable, and those ending
    // in "n" get "z", as does an empty string.
    const auto characters = platform::text::graphemes(phonemes);
    const std::string last = characters.empty() ? "" : characters.back();
    for (const char* voiceless : {"p", "t", "k", "f", "\u03B8"}) {
        if (last == voiceless) return "s";
    }
    for (const char* sibilant : {"s", "z", "\u0283", "\u0292", "\u02A7", "\u02A4"}) {
        if (last == sibilant) return "\u1D7Bz";
    }
    return "z";
}

// The word without its last two characters ("'s"); none when empty or ending in an apostrophe.
std::optional<std::string> possessiveBase(const std::string& word) {
    auto characters = platform::text::graphemes(word);
    if (characters.size() < 2) return std::nullopt;
    // Both callers have checked for the "'s" ending, so two characters are dropped here without a
    // look at them: "dog's" leaves "dog".
    characters.resize(characters.size() - 2);
    if (characters.empty() || characters.back() == "'") return std::nullopt;
    return platform::text::joined(characters, "");
}

bool startsKnownLeadingApostropheWord(const std::vector<std::string>& characters, std::size_t at) {
    if (at + 1 >= characters.size() || !platform::text::isLetterCharacter(characters[at + 1])) return false;
    std::string word = "'";
    // Collects letters alone, so "'Twas," is compared as "'twas" and matches, while "'twasn't" is
    // compared as "'twasn" and does not.
    for (std::size_t i = at + 1; i < characters.size() && platform::text::isLetterCharacter(characters[i]); ++i) {
        word += characters[i];
    }
    word = "'" + platform::text::lowercased(word.substr(1));
    for (const char* known : {"'cause", "'em", "'til", "'tis", "'twas", "'twere"}) {
        if (word == known) return true;
    }
    return false;
}

}  // namespace

KokoroAneEnglishPhonemizer::KokoroAneEnglishPhonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes,
                                                       std::unordered_map<std::string, std::string> customLexicon,
                                                       std::unordered_set<std::string> allowedPunctuation)
    : wordToPhonemes_(std::move(wordToPhonemes)),
      caseSensitiveWordToPhonemes_(std::move(caseSensitiveWordToPhonemes)),
      customLexicon_(std::move(customLexicon)),
      allowedPunctuation_(std::move(allowedPunctuation)) {}

// Has to run before splitWords, which recognises just the straight apostrophe. With a curly one,
// "don't" would fall into three tokens.
std::string KokoroAneEnglishPhonemizer::normalizeApostrophes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const auto& character : platform::text::graphemes(text)) {
        if (character == "\u2019" || character == "\u2018" || character == "\u02BC") {
            out += "'";
        } else {
            out += character;
        }
    }
    return out;
}

// Cuts at white space and turns other symbols into tokens of their own. "dogs' well-known 'em!"
// gives "dogs", "'", "well-known", "'em" and "!".
std::vector<std::string> KokoroAneEnglishPhonemizer::splitWords(std::string_view text) {
    const auto characters = platform::text::graphemes(text);
    std::vector<std::string> tokens;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) tokens.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it must be cleared before the next word
        // is collected.
        word.clear();
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const auto& c = characters[i];
        if (platform::text::isWhiteSpaceCharacter(c)) {
            flush();
        } else if (c == "'") {
            if (!word.empty()) {
                // An apostrophe stays inside a word when a letter or number follows, as in
                // "don't"; otherwise it closes the word and stands alone.
                if (i + 1 < characters.size() && isLetterOrNumber(characters[i + 1])) {
                    word += c;
                } else {
                    flush();
                    tokens.push_back(c);
                }
            } else if (startsKnownLeadingApostropheWord(characters, i)) {
                word += c;
            } else {
                tokens.push_back(c);
            }
        } else if (isLetterOrNumber(c) || c == "-") {
            // Hyphens are kept so that resolveWord sees the whole compound. A hyphen between
            // spaces becomes the token "-", which phonemize treats as punctuation.
            word += c;
        } else {
            flush();
            tokens.push_back(c);
        }
    }
    flush();
    return tokens;
}

// Lowercases and keeps letters, diacritics, digits and the straight apostrophe: "Well-Known"
// becomes "wellknown", "Don't" stays "don't". A word with none of these gives an empty key.
std::string KokoroAneEnglishPhonemizer::normalizeKey(std::string_view word) {
    std::string key;
    for (char32_t scalar : platform::text::scalars(platform::text::lowercased(word))) {
        if (scalar == U'\'' || platform::text::isAlphabetic(scalar) || platform::text::isDiacritic(scalar) ||
            platform::text::decimalDigitValue(scalar)) {
            key += platform::text::utf8(scalar);
        }
    }
    return key;
}

std::string KokoroAneEnglishPhonemizer::phonemize(std::string_view text, const Fallback& fallback) const {
    const auto trimmed = platform::text::trimmed(text);
    if (trimmed.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    std::vector<std::string> parts;
    for (const auto& token : splitWords(normalizeApostrophes(trimmed))) {
        if (token.empty()) continue;
        if (platform::text::graphemeCount(token) == 1 && !isLetterOrNumber(token)) {
            // Punctuation outside the allowed set vanishes without a log entry.
            if (!allowedPunctuation_.contains(token)) continue;
            if (parts.empty()) {
                parts.push_back(token);
            } else {
                // Attaches the mark to the previous part without a space, so "Hi, Bob!" yields two
                // parts joined by one space. If the word before the mark was dropped, the mark
                // goes to the last word that was resolved.
                parts.back() += token;
            }
            continue;
        }
        if (auto phonemes = resolveWord(token, true, fallback)) parts.push_back(std::move(*phonemes));
    }
    auto joined = platform::text::joined(parts, " ");
    // Reached when the text was not blank but each token was dropped, for example by disallowed
    // punctuation.
    if (joined.empty()) throw KokoroAneError::inputProcessingFailed("produced no phonemes for input '" + trimmed + "'");
    return joined;
}

// The order of the steps decides the pronunciation: the custom lexicon outranks the rest, and the
// fallback gets just what no earlier step could resolve.
std::optional<std::string> KokoroAneEnglishPhonemizer::resolveWord(const std::string& word, bool allowFallback,
                                                                   const Fallback& fallback) const {
    const auto key = normalizeKey(word);
    const auto lowered = platform::text::lowercased(word);
    // The exact spelling goes before the key, so custom entries for "US" and "us" can differ.
    if (auto found = customLexicon_.find(word); found != customLexicon_.end()) return found->second;
    if (auto found = customLexicon_.find(key); found != customLexicon_.end()) return found->second;
    // Runs before the tables, so a listed word is spelled out even if a table has it. A letter
    // without an entry merely logs, and the search goes on.
    if (EnglishInitialisms::letterNameOverrides().contains(word)) {
        if (auto spelled = spellAsLetterNames(word)) return spelled;
        phonemizerLogger().warning("Letter-name override '" + word +
                         "' unspellable (missing per-letter lexicon entries); falling back to the bundled pronunciation");
    }
    // Runs before the initialism test, so a candidate that has a table entry is not spelled out.
    if (auto found = lookupTableWord(word)) return found;
    if (EnglishInitialisms::isCandidate(word)) {
        if (auto spelled = spellAsLetterNames(word)) return spelled;
    }
    // Must precede the split at hyphens: "mother-in-law's" can then use an entry for
    // "mother-in-law" instead of being built from "mother", "in" and "law's".
    if (auto found = resolveWholeCompoundPossessive(word, lowered)) return found;
    if (word.find('-') != std::string::npos) {
        if (auto found = resolveHyphenatedCompound(word, allowFallback, fallback)) return found;
    }
    if (auto found = resolvePossessive(word, lowered, fallback)) return found;
    if (!allowFallback || key.empty()) return std::nullopt;
    std::optional<std::vector<std::string>> tokens;
    try {
        // The fallback receives the key, lowercased and without hyphens, not the word as written.
        // One that is not set counts as having no answer.
        tokens = fallback ? fallback(key) : std::nullopt;
    } catch (const std::exception& error) {
        phonemizerLogger().warning("G2P failed on word '" + key + "': " + error.what());
        // A throwing fallback ends the whole phonemize call, whereas an empty answer just skips
        // this word.
        throw;
    }
    if (!tokens || tokens->empty()) {
        phonemizerLogger().warning("G2P returned nil for word '" + key + "' \u2014 skipping");
        return std::nullopt;
    }
    return joinedTokens(*tokens);
}

std::optional<std::string> KokoroAneEnglishPhonemizer::lookupTableWord(const std::string& word) const {
    const auto key = normalizeKey(word);
    const WordMap* tables[] = {&caseSensitiveWordToPhonemes_, &caseSensitiveWordToPhonemes_, &wordToPhonemes_,
                               &wordToPhonemes_};
    // Pairs with the tables by index, from most to least specific. "Well-Known" is tried as
    // "Well-Known" and "wellknown" in the case-sensitive table, then as "well-known" and
    // "wellknown" in the general one.
    const std::string keys[] = {word, key, platform::text::lowercased(word), key};
    for (int i = 0; i < 4; ++i) {
        const auto found = tables[i]->find(keys[i]);
        if (found == tables[i]->end()) continue;
        // An entry without phonemes ends the search; the less specific tables are not asked.
        if (found->second.empty()) return std::nullopt;
        return joinedTokens(found->second);
    }
    return std::nullopt;
}

std::optional<std::string> KokoroAneEnglishPhonemizer::spellAsLetterNames(const std::string& word) const {
    const auto characters = platform::text::graphemes(word);
    if (characters.empty()) return std::nullopt;
    std::vector<std::string> letters;
    for (const auto& character : characters) {
        const auto found = caseSensitiveWordToPhonemes_.find(character);
        // One letter without an entry gives up the whole word, so a partly spelled name is never
        // returned. Letters are looked up as written: "TV" needs entries for "T" and "V", not "t"
        // and "v".
        if (found == caseSensitiveWordToPhonemes_.end() || found->second.empty()) return std::nullopt;
        letters.push_back(joinedTokens(found->second));
    }
    return platform::text::joined(letters, " ");
}

std::optional<std::string> KokoroAneEnglishPhonemizer::resolveWholeCompoundPossessive(const std::string& word,
                                                                                      const std::string& lowered) const {
    // The ending is tested on the lowercased word, so "'S" counts too, but the base is cut from
    // the original to keep its case for the exact lookups.
    if (word.find('-') == std::string::npos || !endsWith(lowered, "'s")) return std::nullopt;
    const auto base = possessiveBase(word);
    if (!base) return std::nullopt;
    std::optional<std::string> phonemes;
    // Consults just the lexicons, without letter names or fallback; a compound unknown as a whole
    // is left to the split.
    if (auto found = customLexicon_.find(*base); found != customLexicon_.end()) {
        phonemes = found->second;
    } else if (auto keyed = customLexicon_.find(normalizeKey(*base)); keyed != customLexicon_.end()) {
        phonemes = keyed->second;
    } else {
        phonemes = lookupTableWord(*base);
    }
    if (!phonemes || phonemes->empty()) return std::nullopt;
    return *phonemes + possessiveEnding(*phonemes);
}

std::optional<std::string> KokoroAneEnglishPhonemizer::resolveHyphenatedCompound(const std::string& word,
                                                                                 bool allowFallback,
                                                                                 const Fallback& fallback) const {
    std::vector<std::string> pieces;
    std::string piece;
    // Splitting by bytes is sound because a hyphen byte never occurs inside a multi-byte UTF-8
    // character. Pieces contain no hyphen, so the recursion cannot come back here.
    for (char c : word) {
        if (c == '-') {
            if (!piece.empty()) pieces.push_back(std::move(piece));
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    // "well-" has one piece, so the later steps of resolveWord take it.
    if (pieces.size() < 2) return std::nullopt;
    std::vector<std::string> resolved;
    for (const auto& part : pieces) {
        auto phonemes = resolveWord(part, allowFallback, fallback);
        // One unresolved piece gives up the compound, so no half of it is spoken alone.
        if (!phonemes || phonemes->empty()) return std::nullopt;
        resolved.push_back(std::move(*phonemes));
    }
    return platform::text::joined(resolved, " ");
}

std::optional<std::string> KokoroAneEnglishPhonemizer::resolvePossessive(const std::string& word,
                                                                         const std::string& lowered,
                                                                         const Fallback& fallback) const {
    if (platform::text::graphemeCount(lowered) <= 2 || !endsWith(lowered, "'s")) return std::nullopt;
    const auto base = possessiveBase(word);
    if (!base) return std::nullopt;
    // The fallback is switched off for the base. An unknown "zorb's" thus finds nothing here, and
    // resolveWord then hands the fallback the full key "zorb's" instead of a bare "zorb".
    auto phonemes = resolveWord(*base, false, fallback);
    if (!phonemes || phonemes->empty()) return std::nullopt;
    return *phonemes + possessiveEnding(*phonemes);
}

}  // namespace DuzudAdeve
