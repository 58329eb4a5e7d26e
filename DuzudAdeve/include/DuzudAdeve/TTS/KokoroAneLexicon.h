#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace DuzudAdeve {

// A read-only word-to-phonemes dictionary of one language, read from a lexicon-cache file. Immutable once
// made, so any thread may read it.
class KokoroAneLexicon {
public:
    KokoroAneLexicon() = default;
    KokoroAneLexicon(std::unordered_map<std::string, std::string> lower,
                     std::unordered_map<std::string, std::string> caseSensitive,
                     std::unordered_set<std::string> hAspireWords);

    static const KokoroAneLexicon& empty();
    // Reads a JSON object with "lower" (word to an array of phoneme tokens), and optionally
    // "caseSensitive" (the same) and "hAspire" (an array of words). Throws
    // KokoroAneError::inputProcessingFailed naming the file on any failure.
    static KokoroAneLexicon load(const std::filesystem::path& file);

    // The entry of the word exactly as written, else that of its lower-cased form; no other folding.
    std::optional<std::string> lookup(std::string_view word) const;

    const std::unordered_map<std::string, std::string>& lower() const { return lower_; }
    const std::unordered_map<std::string, std::string>& caseSensitive() const { return caseSensitive_; }
    // Lower-case words that begin with an aspirated h.
    const std::unordered_set<std::string>& hAspireWords() const { return hAspireWords_; }

    bool operator==(const KokoroAneLexicon&) const = default;

private:
    std::unordered_map<std::string, std::string> lower_;
    std::unordered_map<std::string, std::string> caseSensitive_;
    std::unordered_set<std::string> hAspireWords_;
};

}  // namespace DuzudAdeve
