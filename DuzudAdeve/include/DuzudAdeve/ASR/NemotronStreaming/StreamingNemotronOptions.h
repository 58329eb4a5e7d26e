#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DuzudAdeve/ASR/NemotronStreamingConfig.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The caller's choices for an English Nemotron streaming recogniser. The geometry itself comes from the
// loaded folder's metadata.json (NemotronStreamingConfig).
struct StreamingNemotronOptions {
    // Selects the repository to download; none: the 2,240-ms one.
    std::optional<NemotronChunkSize> requestedChunkSize;
    // Accepted and logged; the models run on the CPU. None: CPU and neural engine, low-precision
    // accumulation allowed.
    std::optional<platform::ModelConfiguration> modelConfiguration;

    // Throws ASRError::invalidConfiguration naming the field.
    void validate() const;
};

// The recogniser's loaded models.
struct StreamingNemotronModels {
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                             const platform::ModelConfiguration&)>;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> joint;
    // Decoder and joint in one model: used instead of the two when present.
    std::shared_ptr<platform::NeuralModel> decoderJoint;
};

}  // namespace DuzudAdeve
