#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace platform {

// Failures of the neural-runtime layer. The text names the model and, where one is involved, the
// tensor, so a mismatch between code and model file is found from the message alone.
class NeuralError : public LocalizedError {
public:
    enum class Kind {
        modelNotFound,     // no model file inside the bundle
        loadFailed,        // the runtime refused the model file
        unsupportedModel,  // a tensor of an element type this layer does not carry
        missingInput,      // the model needs an input the caller did not give
        dataTypeMismatch,  // an input or output backing of the wrong element type
        shapeMismatch,     // an input or output backing whose shape the model does not accept
        missingOutput,     // an output asked for that the prediction does not hold
        predictionFailed,  // the runtime failed while computing
    };

    NeuralError(Kind kind, std::string model, std::string tensor, const std::string& description)
        : LocalizedError(description), kind_(kind), model_(std::move(model)), tensor_(std::move(tensor)) {}

    Kind kind() const { return kind_; }
    const std::string& model() const { return model_; }
    const std::string& tensor() const { return tensor_; }  // empty when no tensor is involved

private:
    Kind kind_;
    std::string model_;
    std::string tensor_;
};

}  // namespace platform
