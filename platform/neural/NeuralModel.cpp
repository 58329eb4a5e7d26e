#include "platform/neural/NeuralModel.h"

#include <algorithm>

namespace platform {

std::string_view computeUnitsName(ComputeUnits units) {
    switch (units) {
        case ComputeUnits::cpuOnly:
            return "cpuOnly";
        case ComputeUnits::cpuAndGPU:
            return "cpuAndGPU";
        case ComputeUnits::all:
            return "all";
        case ComputeUnits::cpuAndNeuralEngine:
            return "cpuAndNeuralEngine";
    }
    return "unknown";
}

namespace {
const TensorDescription* findTensor(const std::vector<TensorDescription>& tensors, std::string_view name) {
    auto it = std::find_if(tensors.begin(), tensors.end(), [name](const auto& t) { return t.name == name; });
    return it == tensors.end() ? nullptr : &*it;
}
}  // namespace

const TensorDescription* ModelDescription::input(std::string_view name) const {
    return findTensor(inputs, name);
}
const TensorDescription* ModelDescription::output(std::string_view name) const {
    return findTensor(outputs, name);
}

void ModelDescription::validateArray(const std::string& model, std::string_view role, const TensorDescription& expected,
                                     const MultiArray& array) {
    const std::string where = "Model '" + model + "' " + std::string(role) + " '" + expected.name + "'";
    if (array.dataType() != expected.dataType) {
        throw NeuralError(NeuralError::Kind::dataTypeMismatch, model, expected.name,
                          where + " must be " + std::string(dataTypeName(expected.dataType)) + ", got " +
                              std::string(dataTypeName(array.dataType())) + ".");
    }
    bool fits = array.rank() == expected.shape.size();
    for (std::size_t k = 0; fits && k < expected.shape.size(); ++k) {
        fits = expected.shape[k] < 0 || expected.shape[k] == array.shape()[k];
    }
    if (!fits) {
        throw NeuralError(NeuralError::Kind::shapeMismatch, model, expected.name,
                          where + " must have shape " + describeShape(expected.shape) + ", got " +
                              describeShape(array.shape()) + ".");
    }
    // The runtime aborts the whole process on an empty batch or sequence, so an empty run-time
    // dimension is refused here, where it is still an error the caller can handle.
    for (std::size_t k = 0; k < expected.shape.size(); ++k) {
        if (expected.shape[k] < 0 && array.shape()[k] == 0) {
            throw NeuralError(NeuralError::Kind::shapeMismatch, model, expected.name,
                              where + " must not be empty in dimension " + std::to_string(k) + ", got " +
                                  describeShape(array.shape()) + ".");
        }
    }
}

void ModelDescription::validateInputs(const std::string& model, const FeatureProvider& input) const {
    for (const TensorDescription& expected : inputs) {
        std::optional<MultiArray> given = input.featureValue(expected.name);
        if (!given) {
            throw NeuralError(NeuralError::Kind::missingInput, model, expected.name,
                              "Model '" + model + "' needs input '" + expected.name + "', which was not given.");
        }
        validateArray(model, "input", expected, *given);
    }
}

DictionaryFeatureProvider::DictionaryFeatureProvider(FeatureMap features, std::string source)
    : features_(std::move(features)), source_(std::move(source)) {}

std::set<std::string> DictionaryFeatureProvider::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, _] : features_) names.insert(name);
    return names;
}

std::optional<MultiArray> DictionaryFeatureProvider::featureValue(std::string_view name) const {
    auto it = features_.find(name);
    if (it == features_.end()) return std::nullopt;
    return it->second;
}

const MultiArray& DictionaryFeatureProvider::require(std::string_view name) const {
    auto it = features_.find(name);
    if (it != features_.end()) return it->second;
    const std::string from = source_.empty() ? std::string() : " of model '" + source_ + "'";
    throw NeuralError(NeuralError::Kind::missingOutput, source_, std::string(name),
                      "The prediction" + from + " holds no output '" + std::string(name) + "'.");
}

}  // namespace platform
