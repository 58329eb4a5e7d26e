#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/ASR/Parakeet/AsrModelVersion.h"
#include "DuzudAdeve/ASR/Parakeet/AsrModelsError.h"
#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// One loaded Parakeet model version. Copies share the model objects.
struct AsrModels {
    std::shared_ptr<platform::NeuralModel> encoder;  // null for tdtCtc110m, whose preprocessor also encodes
    std::shared_ptr<platform::NeuralModel> preprocessor;
    std::shared_ptr<platform::NeuralModel> decoder;  // the prediction network
    std::shared_ptr<platform::NeuralModel> joint;
    std::shared_ptr<platform::NeuralModel> ctcHead;  // null unless present (tdtCtc110m)
    platform::ModelConfiguration configuration;      // the base configuration of the load
    TokenVocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    // True unless the version's preprocessor also does the encoding.
    bool usesSplitFrontend() const { return !hasFusedEncoder(version); }

    // cpuAndNeuralEngine with low-precision accumulation allowed.
    static platform::ModelConfiguration defaultConfiguration();
    // cpuOnly when the environment holds a variable named "CI" (any value), else cpuAndNeuralEngine.
    static platform::ModelConfiguration optimizedConfiguration(bool enableFP16 = true);
};

}  // namespace DuzudAdeve
