#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsBpeTokenizer.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Everything the NeuTTS engine holds: the token model's prefill and stateful decode, the codec decoder
// and the tokenizer; the speakers' references are read from repoDir/samples when a request needs one.
// Read-only once loaded; syntheses share it.
struct NeuTtsModels {
    std::shared_ptr<platform::NeuralModel> prefill;
    std::shared_ptr<platform::NeuralModel> decode;
    std::shared_ptr<platform::NeuralModel> codec;
    std::shared_ptr<const NeuTtsBpeTokenizer> tokenizer;
    std::filesystem::path repoDir;

    // Makes the three bundles, "tokenizer.json" and "samples/<speaker>.json" of the four speakers
    // present under "<root>/neutts-2e" (root: `directory`, else the synthesizers' cache "Models"
    // folder): when any is missing, the repository download, then each missing reference fetched alone
    // in speaker order and written atomically. Then the models and the tokenizer are loaded.
    static NeuTtsModels load(const std::optional<std::filesystem::path>& directory,
                             const DownloadProgressHandler& progress = {}, std::stop_token stop = {},
                             const AppLogger& logger = AppLogger("NeuTtsModels"));
};

}  // namespace DuzudAdeve
