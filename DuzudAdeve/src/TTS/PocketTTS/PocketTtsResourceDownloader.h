#pragma once
// Makes a language pack's files present under <cache root>/Models/pocket-tts/v2.1/<language> and says
// where: the pack through the hub's sub-folder download (leaving out what the placement and precision do
// not use), single side files and voices one by one, written atomically.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsModelPlacement.h"
#include "DuzudAdeve/ModelHub/Variants/PocketTtsPrecision.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceData.h"

namespace DuzudAdeve::PocketTtsResourceDownloader {

// Returns the language root.
std::filesystem::path ensureModels(PocketTtsLanguage language, const std::optional<std::filesystem::path>& directory,
                                   PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                   const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
PocketTtsVoiceData ensureVoice(std::string_view voice, PocketTtsLanguage language,
                               const std::filesystem::path& languageRoot);
// The shared encoder bundle; downloadFailed when the hub did not deliver it.
std::filesystem::path ensureMimiEncoder(const std::optional<std::filesystem::path>& directory);
// The pack's own encoder, or none when the shared one must serve; only a cancellation is thrown.
std::optional<std::filesystem::path> ensurePackMimiEncoder(PocketTtsLanguage language,
                                                           const std::optional<std::filesystem::path>& directory,
                                                           std::stop_token stop = {});

// The download filter: true leaves the file out.
bool shouldSkipAsset(std::string_view path, const ModelNames::FileSet& required);
void removeUnusedFlowlmVariant(const std::filesystem::path& languageRoot, PocketTtsPrecision precision);

}  // namespace DuzudAdeve::PocketTtsResourceDownloader
