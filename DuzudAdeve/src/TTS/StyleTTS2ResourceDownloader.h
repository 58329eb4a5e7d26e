#pragma once
// The English front end's files that the reference-voice engine and the engines sharing its phonemizer
// fetch: the learned G2P model and the lexicon. Both live where the shared G2P model and lexicon cache
// read them, "Models/kokoro" below the synthesizers' cache, whatever folder the engine itself was
// given. The engine's own model fetches extend this namespace in its private folder.
#include <filesystem>
#include <optional>
#include <stop_token>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve::StyleTTS2ResourceDownloader {

// "Models" below the synthesizers' cache root, created when missing.
std::filesystem::path defaultCacheRoot();

// The three G2P files, fetched when any is missing. `directory` (the engine's folder) does not move
// them. Throws StyleTTS2Error::downloadFailed or the folder's creation error.
void ensureG2PAssets(const std::optional<std::filesystem::path>& directory,
                     const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
// The folder holding "us_lexicon_cache.json", fetched when missing. Throws
// StyleTTS2Error::downloadFailed (its text begins with the file name) or the folder's creation error.
std::filesystem::path ensureLexiconCache();

}  // namespace DuzudAdeve::StyleTTS2ResourceDownloader
