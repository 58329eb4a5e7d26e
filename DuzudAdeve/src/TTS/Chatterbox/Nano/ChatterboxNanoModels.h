#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/Variants/ChatterboxNanoOutputCapacity.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxTables.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoTokenizer.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Everything one Nano engine holds: the token model's prefill and stateful decode, the flow model and
// vocoder of its capacity, the tokenizer, the two embedding tables and the shipped voice. Read-only
// once loaded; syntheses share it.
struct ChatterboxNanoModels {
    std::shared_ptr<platform::NeuralModel> prefill;
    std::shared_ptr<platform::NeuralModel> decode;
    std::shared_ptr<platform::NeuralModel> flow;
    std::shared_ptr<platform::NeuralModel> vocoder;
    ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard;
    std::shared_ptr<const ChatterboxNanoTokenizer> tokenizer;
    std::shared_ptr<const ChatterboxTables::Nano> tables;
    std::shared_ptr<const ChatterboxTables::Voice> voice;
    std::filesystem::path repoDir;

    // Makes the capacity's four bundles and the five side files present under "<root>/chatterbox-nano"
    // (root: `directory`, else the synthesizers' cache "Models" folder): when any is missing, the
    // repository download (variant "extended" for that capacity) and then each missing side file
    // fetched alone. Then the models are loaded and the side files read and checked; damaged side
    // files are fetched and read once more, unless offline mode is on or the failure was a cancellation.
    static ChatterboxNanoModels load(const std::optional<std::filesystem::path>& directory,
                                     ChatterboxNanoOutputCapacity capacity, const DownloadProgressHandler& progress = {},
                                     std::stop_token stop = {},
                                     const AppLogger& logger = AppLogger("ChatterboxNanoModels"));
};

}  // namespace DuzudAdeve
