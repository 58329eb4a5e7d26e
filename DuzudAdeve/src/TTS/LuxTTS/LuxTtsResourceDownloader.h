#pragma once
// Makes the LuxTTS repository's six files present in the cache: a complete folder costs no request.
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve::LuxTtsResourceDownloader {

// The repository folder ("luxtts" under `directory`, else under the default root) with every required
// file of the variant in it. A failed download throws LuxTtsError::downloadFailed; a stop, cancellation.
std::filesystem::path ensureModels(const std::optional<std::filesystem::path>& directory, const std::string& variant,
                                   const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
// The synthesizers' cache with "Models" below it, made when missing.
std::filesystem::path defaultCacheRoot();

}  // namespace DuzudAdeve::LuxTtsResourceDownloader
