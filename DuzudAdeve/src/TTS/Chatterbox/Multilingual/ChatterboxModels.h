#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include <stop_token>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxTables.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxTokenizer.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Everything the multilingual engine holds in memory: its four models (the token model's prefill and
// stateful decode, the flow model, the vocoder) and its three side files. Read-only once loaded;
// syntheses share it.
struct ChatterboxModels {
    std::shared_ptr<platform::NeuralModel> prefill;
    std::shared_ptr<platform::NeuralModel> decode;
    std::shared_ptr<platform::NeuralModel> flow;
    std::shared_ptr<platform::NeuralModel> vocoder;
    std::shared_ptr<const ChatterboxTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
    std::filesystem::path repoDir;

    // Makes the seven files present under "<root>/chatterbox-multilingual" (root: `directory`, else the
    // synthesizers' cache "Models" folder): when any is missing, the repository download (progress
    // through `progress`) and then each missing side file fetched alone and written atomically. Then
    // the four models are loaded and the side files read and checked; damaged side files are deleted,
    // fetched and read once more, unless offline mode is on or the failure was a cancellation.
    static ChatterboxModels load(const std::optional<std::filesystem::path>& directory,
                                 const DownloadProgressHandler& progress = {}, std::stop_token stop = {},
                                 const AppLogger& logger = AppLogger("ChatterboxModels"));
};

}  // namespace DuzudAdeve
