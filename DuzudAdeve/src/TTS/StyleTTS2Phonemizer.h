#pragma once
// English text to a phoneme string in the lexicon's alphabet, word by word: the pronunciation lexicon,
// letter names for initialisms, and the learned G2P model for words the lexicon does not know;
// punctuation passes through. Shared by the engines that read this alphabet. Immutable once made.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

class StyleTTS2Phonemizer {
public:
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    // A word, as it stands, to its phoneme tokens or none; it may throw.
    using G2P = std::function<std::optional<std::vector<std::string>>(const std::string& word)>;

    // `g2p` none asks the process's shared G2P model; `logger` none logs under "StyleTTS2Phonemizer".
    StyleTTS2Phonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes, G2P g2p = {},
                        std::optional<AppLogger> logger = std::nullopt);

    // "" for blank text. Throws StyleTTS2Error::phonemizationFailed when no word resolves; a word the
    // G2P model cannot do passes through as its letters.
    std::string phonemize(std::string_view text) const;
    // phonemize() then the symbol table's ids after a pad id.
    std::vector<std::int32_t> encode(std::string_view text) const;

    // The lexicon alphabet's capital diphthong shorthands (A, I, O, W, Y) written out.
    static std::string expandMisakiShorthand(std::string_view phonemes);
    static std::vector<std::string> splitWords(std::string_view text);
    static std::string normalizeKey(std::string_view word);

private:
    std::optional<std::vector<std::string>> lookupLexicon(const std::string& word) const;
    std::optional<std::string> spellAsLetterNames(const std::string& word) const;

    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    G2P g2p_;
    AppLogger logger_;
};

}  // namespace DuzudAdeve
