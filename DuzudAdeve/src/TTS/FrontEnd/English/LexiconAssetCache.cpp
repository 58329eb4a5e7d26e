/*
 * Loads a general and a case-sensitive map from words to phoneme tokens out of one JSON file and
 * keeps them in memory. Tokens outside the caller's allowed set are dropped while reading. New
 * maps are built aside and moved in after both have been read, all under one mutex, so readers do
 * not meet a half-filled pair. Until a load succeeds, both maps are empty.
 */
#include "DuzudAdeve/TTS/FrontEnd/LexiconAssetCache.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/TTSError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"

#include <mutex>
#include <stdexcept>

#include "platform/foundation/JsonFields.h"

namespace DuzudAdeve {

namespace {
const AppLogger& logger() {
    static const AppLogger log("LexiconAssetCache");
    return log;
}

// One of the file's two objects: word to token array, each token kept when the model knows it.
LexiconAssetCache::WordMap filteredMap(const nlohmann::json& document, const char* key,
                                       const std::unordered_set<std::string>& allowed) {
    const auto& object = platform::json::member(document, key);
    if (!object.is_object()) throw std::invalid_argument(std::string("\"") + key + "\" is not an object");
    LexiconAssetCache::WordMap map;
    map.reserve(object.size());
    for (const auto& [word, tokens] : object.items()) {
        if (!tokens.is_array()) throw std::invalid_argument("\"" + word + "\" in \"" + key + "\" is not an array");
        // Filtering works on tokens, not words: with only "a" allowed, a word listed as "a", "x"
        // keeps "a", and a word losing all its tokens keeps its entry with an empty list.
        std::vector<std::string> kept;
        kept.reserve(tokens.size());
        for (const auto& token : tokens) {
            // These exceptions carry the detail; ensureLoaded catches them and puts their text
            // into its own error.
            if (!token.is_string()) throw std::invalid_argument("a token of \"" + word + "\" is not a string");
            const auto& text = token.get_ref<const std::string&>();
            if (allowed.contains(text)) kept.push_back(text);
        }
        map.insert_or_assign(word, std::move(kept));
    }
    return map;
}
}  // namespace

struct LexiconAssetCache::Impl {
    // Mutable so that the const readers can lock it.
    mutable std::mutex lock;
    WordMap wordToPhonemes;
    WordMap caseSensitiveWordToPhonemes;
    bool isLoaded = false;
};

LexiconAssetCache::LexiconAssetCache() : impl_(std::make_unique<Impl>()) {}
LexiconAssetCache::~LexiconAssetCache() = default;

// The lock is held during the whole load, so a concurrent caller waits and then finds the result.
// The allowed set matters only to a call that really loads; later calls with another set do not
// filter again.
void LexiconAssetCache::ensureLoaded(const std::filesystem::path& kokoroDirectory,
                                     const std::unordered_set<std::string>& allowedTokens) {
    std::lock_guard guard(impl_->lock);
    // An empty case-sensitive map loads again at every call, as the lexicon's first readers expect.
    if (impl_->isLoaded && !impl_->caseSensitiveWordToPhonemes.empty()) return;
    const auto file = kokoroDirectory / "us_lexicon_cache.json";
    std::error_code ec;
    // Looks at the directory entry itself without following it, so a symbolic link counts as
    // present even when its target is gone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        throw TTSError::processingFailed("Missing lexicon cache (expected us_lexicon_cache.json)");
    }
    WordMap lower;
    WordMap caseSensitive;
    try {
        const auto document = nlohmann::json::parse(readFileBytes(file));
        lower = filteredMap(document, "lower", allowedTokens);
        caseSensitive = filteredMap(document, "caseSensitive", allowedTokens);
    } catch (const std::exception& error) {
        // A file that cannot be read or has the wrong shape also discards maps from an earlier
        // load. The missing-file error above leaves them in place.
        impl_->wordToPhonemes.clear();
        impl_->caseSensitiveWordToPhonemes.clear();
        impl_->isLoaded = false;
        throw TTSError::processingFailed(std::string("Failed to load lexicon cache: ") + error.what());
    }
    if (lower.empty()) {
        throw TTSError::processingFailed("us_lexicon_cache.json had no entries within the allowed token set");
    }
    impl_->wordToPhonemes = std::move(lower);
    impl_->caseSensitiveWordToPhonemes = std::move(caseSensitive);
    impl_->isLoaded = true;
    logger().info("Loaded lexicon cache: " + std::to_string(impl_->wordToPhonemes.size()) + " entries");
}

LexiconAssetCache::Lexicons LexiconAssetCache::lexicons() const {
    std::lock_guard guard(impl_->lock);
    return {impl_->wordToPhonemes, impl_->caseSensitiveWordToPhonemes};
}

bool LexiconAssetCache::isLoaded() const {
    std::lock_guard guard(impl_->lock);
    return impl_->isLoaded;
}

}  // namespace DuzudAdeve
