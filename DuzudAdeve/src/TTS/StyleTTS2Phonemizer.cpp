/*
 * Turns English text into one space-separated phoneme string and, through encode(), into symbol
 * ids. phonemize() trims and normalizes the text, splits it into words, and tries a fixed series
 * of sources for a word until one answers. The order of those sources decides which pronunciation
 * wins. Lexicon and model results pass through the shorthand expansion before they are joined. The
 * methods only read the maps, the model function and the logger set at construction.
 */
#include "DuzudAdeve/src/TTS/StyleTTS2Phonemizer.h"

#include <unordered_set>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/EnglishInitialisms.h"
#include "DuzudAdeve/TTS/FrontEnd/EnglishTextNormalizer.h"
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Joins without a separator, so that in the final string a space marks a break between words or
// spelled letters, not between phonemes.
std::string joinedPhonemeTokens(const std::vector<std::string>& tokens) {
    std::string joined;
    for (const auto& token : tokens) joined += token;
    return joined;
}

// True only if all characters of the word are in the cleaner's punctuation set, which is built
// once on the first call. An empty word would also give true, so phonemize() skips those first.
bool isPassThroughPunctuation(const std::string& word) {
    static const auto known = [] {
        auto characters = platform::text::graphemes(StyleTTS2TextCleaner::punctuation);
        return std::unordered_set<std::string>(characters.begin(), characters.end());
    }();
    for (const auto& character : platform::text::graphemes(word)) {
        if (!known.contains(character)) return false;
    }
    return true;
}

}  // namespace

StyleTTS2Phonemizer::StyleTTS2Phonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes, G2P g2p,
                                         std::optional<AppLogger> logger)
    : wordToPhonemes_(std::move(wordToPhonemes)),
      caseSensitiveWordToPhonemes_(std::move(caseSensitiveWordToPhonemes)),
      g2p_(g2p ? std::move(g2p) : G2P([](const std::string& word) { return G2PModel::shared().phonemize(word); })),
      logger_(logger ? std::move(*logger) : AppLogger("StyleTTS2Phonemizer")) {}

std::string StyleTTS2Phonemizer::expandMisakiShorthand(std::string_view phonemes) {
    std::string out;
    // An expansion adds two or three bytes in UTF-8, so the spare eight cover a couple of
    // diphthongs; beyond that the string simply grows.
    out.reserve(phonemes.size() + 8);
    for (char c : phonemes) {
        // The shorthands are ASCII capitals; every byte of a multi-byte character is above 0x7F.
        switch (c) {
            case 'A': out += "e\u026A"; break;
            case 'I': out += "a\u026A"; break;
            case 'O': out += "o\u028A"; break;
            case 'W': out += "a\u028A"; break;
            case 'Y': out += "\u0254\u026A"; break;
            default: out += c;
        }
    }
    return out;
}

// Apostrophes and hyphens stay inside a word, white space is dropped, and any other character
// becomes a word of its own: "it's well-known." gives "it's", "well-known" and ".".
std::vector<std::string> StyleTTS2Phonemizer::splitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has an unspecified value, so it must be cleared before the next word
        // is collected.
        word.clear();
    };
    for (auto& c : platform::text::graphemes(text)) {
        if (platform::text::isWhiteSpaceCharacter(c)) {
            flush();
        } else if (c == "'" || c == "-" || platform::text::isLetterCharacter(c) || platform::text::isNumberCharacter(c)) {
            word += c;
        } else {
            // The pending word has to go out first, or the symbol would land ahead of it.
            flush();
            words.push_back(std::move(c));
        }
    }
    flush();
    return words;
}

// Lexicon keys must already have this form to be found by it. Case is folded and hyphens fall
// away, while apostrophes stay: "Well-Known" becomes "wellknown" and "It's" becomes "it's".
std::string StyleTTS2Phonemizer::normalizeKey(std::string_view word) {
    std::string key;
    for (char32_t scalar : platform::text::scalars(platform::text::lowercased(word))) {
        if (scalar == U'\'' || platform::text::isAlphabetic(scalar) || platform::text::isDiacritic(scalar) ||
            platform::text::decimalDigitValue(scalar)) {
            key += platform::text::utf8(scalar);
        }
    }
    return key;
}

std::optional<std::vector<std::string>> StyleTTS2Phonemizer::lookupLexicon(const std::string& word) const {
    // The exact spelling is tried before the normalized key, so an entry that depends on capitals
    // beats the lowercase one.
    if (!caseSensitiveWordToPhonemes_.empty()) {
        if (auto found = caseSensitiveWordToPhonemes_.find(word); found != caseSensitiveWordToPhonemes_.end()) {
            return found->second;
        }
    }
    const auto key = normalizeKey(word);
    if (key.empty()) return std::nullopt;
    if (auto found = caseSensitiveWordToPhonemes_.find(key); found != caseSensitiveWordToPhonemes_.end()) {
        return found->second;
    }
    if (auto found = wordToPhonemes_.find(key); found != wordToPhonemes_.end()) return found->second;
    return std::nullopt;
}

// All or nothing: "TV" needs non-empty entries for both "T" and "V" in the case-sensitive map,
// otherwise the caller moves on to its next source. The letter names are separated by spaces, as
// words are.
std::optional<std::string> StyleTTS2Phonemizer::spellAsLetterNames(const std::string& word) const {
    if (caseSensitiveWordToPhonemes_.empty()) return std::nullopt;
    const auto characters = platform::text::graphemes(word);
    if (characters.empty()) return std::nullopt;
    std::vector<std::string> letters;
    for (const auto& character : characters) {
        const auto found = caseSensitiveWordToPhonemes_.find(character);
        if (found == caseSensitiveWordToPhonemes_.end() || found->second.empty()) return std::nullopt;
        letters.push_back(expandMisakiShorthand(joinedPhonemeTokens(found->second)));
    }
    return platform::text::joined(letters, " ");
}

std::string StyleTTS2Phonemizer::phonemize(std::string_view text) const {
    const auto trimmed = platform::text::trimmed(text);
    if (trimmed.empty()) return {};
    const auto words = splitWords(EnglishTextNormalizer::normalizeForFrontend(trimmed));
    std::vector<std::string> tokens;
    tokens.reserve(words.size());
    int lexiconHits = 0;
    int g2pFallbacks = 0;
    bool resolved = false;
    for (const auto& word : words) {
        if (word.empty()) continue;
        if (isPassThroughPunctuation(word)) {
            tokens.push_back(word);
            // Punctuation counts as resolved, so text made up solely of known marks is returned
            // rather than reported as a failure.
            resolved = true;
            continue;
        }
        // Must come before the lexicon lookup, which would otherwise answer first with the word's
        // ordinary entry.
        if (EnglishInitialisms::letterNameOverrides().contains(word)) {
            if (auto spelled = spellAsLetterNames(word)) {
                tokens.push_back(std::move(*spelled));
                ++lexiconHits;
                resolved = true;
                continue;
            }
            logger_.notice("Letter-name override '" + word +
                                      "' unspellable (missing per-letter lexicon entries); falling back to the "
                                      "bundled pronunciation");
        }
        // An entry without phonemes is treated as a miss, so the word still reaches the sources
        // below.
        if (auto found = lookupLexicon(word); found && !found->empty()) {
            tokens.push_back(expandMisakiShorthand(joinedPhonemeTokens(*found)));
            ++lexiconHits;
            resolved = true;
            continue;
        }
        // Tried only after the lexicon, so that a capitalized word with an entry of its own is not
        // spelled out.
        if (EnglishInitialisms::isCandidate(word)) {
            if (auto spelled = spellAsLetterNames(word)) {
                tokens.push_back(std::move(*spelled));
                ++lexiconHits;
                resolved = true;
                continue;
            }
        }
        std::optional<std::vector<std::string>> predicted;
        try {
            predicted = g2p_(word);
        } catch (const std::exception& error) {
            logger_.warning("G2P failed for '" + word + "': " + error.what() + "; passing graphemes");
            tokens.push_back(word);
            continue;
        }
        if (!predicted || predicted->empty()) {
            logger_.notice("G2P returned nil for '" + word + "'; passing graphemes");
            tokens.push_back(word);
            continue;
        }
        tokens.push_back(expandMisakiShorthand(joinedPhonemeTokens(*predicted)));
        ++g2pFallbacks;
        resolved = true;
    }
    if (!wordToPhonemes_.empty()) {
        // The first number includes punctuation and words passed as letters, so the two counts
        // need not add up to it.
        logger_.debug("Phonemized " + std::to_string(words.size()) + " tokens \u2014 lexicon hits: " +
                                 std::to_string(lexiconHits) + ", G2P fallback: " + std::to_string(g2pFallbacks));
    }
    // Also reached when normalization leaves no words at all. Raw letters already collected in
    // tokens are discarded with the throw.
    if (!resolved) {
        auto characters = platform::text::graphemes(text);
        // Cutting by grapheme, not by byte, keeps the quoted input from ending in the middle of a
        // character.
        if (characters.size() > 40) characters.resize(40);
        throw StyleTTS2Error::phonemizationFailed("no words resolved by lexicon or G2P (input='" +
                                                  platform::text::joined(characters, "") + "')");
    }
    return platform::text::joined(tokens, " ");
}

std::vector<std::int32_t> StyleTTS2Phonemizer::encode(std::string_view text) const {
    // A phonemizationFailed error passes through to the caller, while blank text reaches the
    // cleaner as an empty string.
    return StyleTTS2TextCleaner::encode(phonemize(text), true);
}

}  // namespace DuzudAdeve
