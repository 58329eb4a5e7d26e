#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace DuzudAdeve {

// The English pronunciation lexicon of a synthesizer, read once from "us_lexicon_cache.json" and cut
// down to the phoneme tokens its model knows. One call at a time; callers wait their turn.
class LexiconAssetCache {
public:
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    struct Lexicons {
        WordMap word;           // lower-case words
        WordMap caseSensitive;  // words whose letter case matters, as written
    };

    LexiconAssetCache();
    ~LexiconAssetCache();
    LexiconAssetCache(const LexiconAssetCache&) = delete;
    LexiconAssetCache& operator=(const LexiconAssetCache&) = delete;

    // Loads and filters the lexicon in `kokoroDirectory` unless it is loaded; throws TTSError.
    void ensureLoaded(const std::filesystem::path& kokoroDirectory,
                      const std::unordered_set<std::string>& allowedTokens);
    // Both maps; empty before a successful load.
    Lexicons lexicons() const;
    bool isLoaded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
