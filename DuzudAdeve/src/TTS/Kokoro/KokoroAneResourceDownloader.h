#pragma once
// Makes the Kokoro files present in the synthesizers' cache and says where they are: the stage
// bundles, vocabulary and voice packs of each variant, and the language assets. No state of its own
// but the files. Private to the family.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Kokoro/KokoroAneVariant.h"

namespace DuzudAdeve::KokoroAneResourceDownloader {

inline constexpr std::string_view modelsSubdirectory = "Models";

// Every operation logs through one logger; a test puts one with a sink in its place (and the returned
// one back) to read the debug and info lines, which reach neither the console nor a file.
AppLogger setLogger(AppLogger logger);

// `directory` is a models folder (the parent of repository folders); none: "Models" under the cache root.
std::filesystem::path modelsDirectory(const std::optional<std::filesystem::path>& directory);
std::filesystem::path repositoryDirectory(KokoroAneVariant variant,
                                          const std::optional<std::filesystem::path>& directory);

// The variant's repository folder holding its seven bundles, vocabulary and first voice pack; the
// repository is downloaded through the hub when any is missing. Legacy bundles are repaired first.
std::filesystem::path ensureModels(KokoroAneVariant variant, const std::optional<std::filesystem::path>& directory,
                                   const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
// The English grapheme-to-phoneme model's files in "<models>/kokoro".
void ensureG2PAssets(const std::optional<std::filesystem::path>& directory,
                     const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
// The voice's binary pack in the repository folder, fetched (or converted from its JSON form) when absent.
std::filesystem::path ensureVoicePack(const std::string& voice, const std::filesystem::path& repoDirectory,
                                      KokoroAneVariant variant);
// A lexicon-cache file of "<models>/kokoro". A name that could leave that folder is refused as a failed
// download of that name.
std::filesystem::path ensureLexiconCache(const std::string& fileName,
                                         const std::optional<std::filesystem::path>& directory);
// The folder holding "us_lexicon_cache.json", or none (with a warning) when it cannot be had.
std::optional<std::filesystem::path> ensureEnglishLexicon(const std::optional<std::filesystem::path>& directory);
// The multilingual grapheme-to-phoneme bundles in "<models>/kokoro"; a bundle counts when its model file exists.
void ensureMultilingualG2PAssets(const std::optional<std::filesystem::path>& directory,
                                 const DownloadProgressHandler& progress = {}, std::stop_token stop = {});

// The Mandarin pinyin tables in "<repository>/g2p"; a table that cannot be had throws.
std::filesystem::path ensureMandarinG2P(const std::filesystem::path& repoDirectory,
                                        const DownloadProgressHandler& progress = {});
// The jieba HMM tables beside them, or none (with a warning) when any cannot be had.
std::optional<std::filesystem::path> ensureMandarinJiebaHmm(const std::filesystem::path& repoDirectory);
// The polyphone model's folder "<repository>/g2pw" with its vocabulary and catalogue, or none (with an
// info line) when any part is missing.
std::optional<std::filesystem::path> ensureMandarinG2pw(const std::filesystem::path& repoDirectory);

// The Japanese dictionary and word list in "<repository>/g2p": a cached file that fails its check is
// deleted and fetched again.
std::filesystem::path ensureJapaneseG2P(const std::filesystem::path& repoDirectory);

// The voice's file name stem: only letters, numbers and "_" stay.
std::string voiceFileStem(const std::string& voice);

}  // namespace DuzudAdeve::KokoroAneResourceDownloader
