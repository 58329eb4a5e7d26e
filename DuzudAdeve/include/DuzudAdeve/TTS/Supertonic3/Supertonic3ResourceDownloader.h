#pragma once
#include <filesystem>
#include <optional>
#include <stop_token>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Voice.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VoiceStyle.h"

// A caller's way to a built-in voice style. `directory` is the models root (none: "Models" in the
// synthesizers' cache); the voice lives in its "supertonic-3/voice_styles/" folder.
namespace DuzudAdeve::Supertonic3ResourceDownloader {

// The voice's file, fetched alone from the hub when it is not in the cache. Throws
// Supertonic3Error::downloadFailed ("voice <raw>: <error>", or "voice <raw> missing after download").
std::filesystem::path downloadVoiceStyle(Supertonic3Voice voice,
                                         const std::optional<std::filesystem::path>& directory = std::nullopt,
                                         const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
// downloadVoiceStyle, then Supertonic3VoiceStyle::load of its file.
Supertonic3VoiceStyle loadVoiceStyle(Supertonic3Voice voice,
                                     const std::optional<std::filesystem::path>& directory = std::nullopt,
                                     const DownloadProgressHandler& progress = {}, std::stop_token stop = {});

}  // namespace DuzudAdeve::Supertonic3ResourceDownloader
