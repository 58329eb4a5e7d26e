#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The multilingual recogniser's model slots. Which decode models a folder holds decides the decode
// paths: B2 `decoderJointArgmax` (answers a token id), B3+B1 `decoderJointNoEncProj` (fed the
// encoder's projection), B1 `decoderJoint`, or the bare `decoder` with `joint`; `jointNoEncProjBatched`
// scores a window of projected frames at once.
struct NemotronMultilingualModels {
    using ModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                             const platform::ModelConfiguration&)>;
    std::shared_ptr<platform::NeuralModel> encoder;
    std::shared_ptr<platform::NeuralModel> decoder;
    std::shared_ptr<platform::NeuralModel> joint;
    std::shared_ptr<platform::NeuralModel> decoderJoint;
    std::shared_ptr<platform::NeuralModel> decoderJointArgmax;
    std::shared_ptr<platform::NeuralModel> decoderJointNoEncProj;
    std::shared_ptr<platform::NeuralModel> jointNoEncProjBatched;

    // Whether any decode path can run.
    bool hasDecodePath() const {
        return decoderJoint || decoderJointNoEncProj || decoderJointArgmax || (decoder && joint);
    }
};

}  // namespace DuzudAdeve
