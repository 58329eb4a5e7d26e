#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/Tokenizer.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// One chunk size's model set of the end-of-utterance recogniser, as loaded from its folder.
struct StreamingEouModels {
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                             const platform::ModelConfiguration&)>;
    using EnvironmentReader = std::function<std::optional<std::string>(const std::string& name)>;

    std::shared_ptr<platform::NeuralModel> streamingEncoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> joint;
    // Prediction and joint in one model: loaded only when VIREL_EOU_FUSED is "1" and the file exists.
    std::shared_ptr<platform::NeuralModel> fused;
    std::shared_ptr<const Tokenizer> tokenizer;
};

}  // namespace DuzudAdeve
