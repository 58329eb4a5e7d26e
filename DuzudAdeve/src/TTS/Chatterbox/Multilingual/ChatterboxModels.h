#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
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
};

}  // namespace DuzudAdeve
