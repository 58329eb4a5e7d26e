#pragma once
// Normalised English text to Kokoro's phoneme string: the caller's lexicon, two pronunciation tables,
// letter names for initialisms, compounds and possessives from their parts, and a fallback for words
// no table knows. Immutable once made. Private to the family.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace DuzudAdeve {

class KokoroAneEnglishPhonemizer {
public:
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    // A word's normalised key to its phoneme tokens, or none; it may throw.
    using Fallback = std::function<std::optional<std::vector<std::string>>(const std::string& key)>;

    KokoroAneEnglishPhonemizer(WordMap wordToPhonemes, WordMap caseSensitiveWordToPhonemes,
                               std::unordered_map<std::string, std::string> customLexicon,
                               std::unordered_set<std::string> allowedPunctuation);

    // Throws KokoroAneError::inputProcessingFailed for blank text or text that gives no phonemes, and
    // whatever the fallback throws.
    std::string phonemize(std::string_view text, const Fallback& fallback) const;

    static std::string normalizeApostrophes(std::string_view text);
    static std::vector<std::string> splitWords(std::string_view text);
    static std::string normalizeKey(std::string_view word);

private:
    std::optional<std::string> resolveWord(const std::string& word, bool allowFallback, const Fallback& fallback) const;
    std::optional<std::string> resolveHyphenatedCompound(const std::string& word, bool allowFallback,
                                                         const Fallback& fallback) const;
    std::optional<std::string> resolvePossessive(const std::string& word, const std::string& lowered,
                                                 const Fallback& fallback) const;
    std::optional<std::string> resolveWholeCompoundPossessive(const std::string& word,
                                                              const std::string& lowered) const;
    std::optional<std::string> spellAsLetterNames(const std::string& word) const;
    std::optional<std::string> lookupTableWord(const std::string& word) const;

    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    std::unordered_map<std::string, std::string> customLexicon_;
    std::unordered_set<std::string> allowedPunctuation_;
};

}  // namespace DuzudAdeve
