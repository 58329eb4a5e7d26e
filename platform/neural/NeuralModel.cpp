/*
 * Checks arrays against a model's declared tensors and runs predictions that carry state between
 * calls. An input whose name plus "_out" is also an output forms a state pair; makeState()
 * allocates one zeroed buffer per pair. The stateful prediction() first verifies the state, then
 * binds each buffer as both input and output backing and delegates to the overload without state.
 * Results come back in a dictionary provider, whose require() reports a missing output by name.
 */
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
// The result points into `tensors`, so it holds only while that vector lives unchanged. Null means
// no match, and the first of several equal names wins.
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

// Tests run from element type to shape to emptiness, and each relies on the one before. A negative
// expected dimension takes any size: [1, 80, -1] accepts [1, 80, 200], refuses [1, 40, 200] as a
// mismatch, and refuses [1, 80, 0] in the last loop.
void ModelDescription::validateArray(const std::string& model, std::string_view role, const TensorDescription& expected,
                                     const MultiArray& array) {
    const std::string where = "Model '" + model + "' " + std::string(role) + " '" + expected.name + "'";
    if (array.dataType() != expected.dataType) {
        throw NeuralError(NeuralError::Kind::dataTypeMismatch, model, expected.name,
                          where + " must be " + std::string(dataTypeName(expected.dataType)) + ", got " +
                              std::string(dataTypeName(array.dataType())) + ".");
    }
    bool fits = array.rank() == expected.shape.size();
    // Having `fits` in the loop condition stops an array of another rank from being indexed past
    // its shape.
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
        // The ranks are known to be equal here. Only run-time dimensions are tested; a declared
        // fixed size has already been matched exactly.
        if (expected.shape[k] < 0 && array.shape()[k] == 0) {
            throw NeuralError(NeuralError::Kind::shapeMismatch, model, expected.name,
                              where + " must not be empty in dimension " + std::to_string(k) + ", got " +
                                  describeShape(array.shape()) + ".");
        }
    }
}

// Walks the declared inputs and not the given ones, so extra features are ignored. The first
// problem found throws.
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

// The one place that defines the naming rule; pairing, checking and binding of state all go
// through it, so "h" is matched with "h_out" everywhere.
std::string stateOutputName(std::string_view name) {
    return std::string(name) + "_out";
}

// Returns the input side of each pair, in input order. An input without a matching output is an
// ordinary input and is skipped, while a matching one with a different type or shape is an error,
// since one buffer must serve both sides.
std::vector<TensorDescription> ModelDescription::statePairs(const std::string& model) const {
    std::vector<TensorDescription> pairs;
    for (const TensorDescription& in : inputs) {
        const TensorDescription* out = output(stateOutputName(in.name));
        if (!out) continue;
        const std::string where = "Model '" + model + "' state '" + in.name + "'";
        if (out->dataType != in.dataType) {
            throw NeuralError(NeuralError::Kind::dataTypeMismatch, model, in.name,
                              where + " is " + std::string(dataTypeName(in.dataType)) + " but its output '" +
                                  out->name + "' is " + std::string(dataTypeName(out->dataType)) + ".");
        }
        if (out->shape != in.shape) {
            throw NeuralError(NeuralError::Kind::shapeMismatch, model, in.name,
                              where + " has shape " + describeShape(in.shape) + " but its output '" + out->name +
                                  "' has shape " + describeShape(out->shape) + ".");
        }
        // Buffers are allocated from this shape before any input is seen, so no dimension may be
        // left open. Testing the input is enough because the shapes were just found equal.
        if (std::any_of(in.shape.begin(), in.shape.end(), [](std::int64_t d) { return d < 0; })) {
            throw NeuralError(NeuralError::Kind::shapeMismatch, model, in.name,
                              where + " must have a fixed shape, got " + describeShape(in.shape) + ".");
        }
        pairs.push_back(in);
    }
    return pairs;
}

MultiArray ModelState::buffer(std::string_view name) const {
    auto it = buffers_.find(name);
    if (it == buffers_.end()) {
        throw NeuralError(NeuralError::Kind::missingInput, model_, std::string(name),
                          "The state of model '" + model_ + "' holds no buffer '" + std::string(name) + "'.");
    }
    // Hands out a handle on the state's own buffer, so writing through it changes what the next
    // prediction reads. Use clone() for a snapshot.
    return it->second;
}

ModelState NeuralModel::makeState() const {
    ModelState state;
    state.model_ = name();
    state.pairs_ = description().statePairs(name());
    if (state.pairs_.empty()) {
        throw NeuralError(NeuralError::Kind::unsupportedModel, name(), {},
                          "Model '" + name() + "' declares no state (an input with an output of its name and \"_out\").");
    }
    for (const TensorDescription& pair : state.pairs_) {
        // The allocating constructor zero-fills, so a new state starts from zeros, and each call
        // makes separate buffers.
        state.buffers_.emplace(pair.name, MultiArray(pair.shape, pair.dataType));
    }
    return state;
}

// Compares in both directions, by layout and not by model name, so a state made by another model
// with identical pairs is accepted.
void NeuralModel::checkState(const ModelState& state) const {
    const std::vector<TensorDescription> declared = description().statePairs(name());
    const std::string where = "Model '" + name() + "'";
    for (const TensorDescription& pair : declared) {
        auto held = std::find_if(state.pairs().begin(), state.pairs().end(),
                                 [&](const TensorDescription& t) { return t.name == pair.name; });
        if (held == state.pairs().end()) {
            throw NeuralError(NeuralError::Kind::missingInput, name(), pair.name,
                              where + " needs state '" + pair.name + "', which the state of model '" + state.model() +
                                  "' does not hold.");
        }
        if (held->dataType != pair.dataType || held->shape != pair.shape) {
            // When both type and shape differ, the type decides the error kind; the message prints
            // both in either case.
            const auto kind = held->dataType != pair.dataType ? NeuralError::Kind::dataTypeMismatch
                                                              : NeuralError::Kind::shapeMismatch;
            throw NeuralError(kind, name(), pair.name,
                              where + " state '" + pair.name + "' is " + std::string(dataTypeName(pair.dataType)) +
                                  " " + describeShape(pair.shape) + ", the state of model '" + state.model() +
                                  "' holds " + std::string(dataTypeName(held->dataType)) + " " +
                                  describeShape(held->shape) + ".");
        }
    }
    // prediction() binds every buffer of the state, so one the model does not declare must be
    // refused. Names suffice here: a name found on both sides is a declared pair, whose type and
    // shape the first loop compared.
    for (const TensorDescription& held : state.pairs()) {
        if (!description().input(held.name) || !description().output(stateOutputName(held.name))) {
            throw NeuralError(NeuralError::Kind::missingInput, name(), held.name,
                              where + " does not declare state '" + held.name + "', which the state of model '" +
                                  state.model() + "' holds.");
        }
    }
}

DictionaryFeatureProvider NeuralModel::prediction(const FeatureProvider& input, ModelState& state,
                                                  const PredictionOptions& options) const {
    // Has to come first, before any buffer is bound to the model.
    checkState(state);
    FeatureMap inputs;
    for (const std::string& featureName : input.featureNames()) inputs.emplace(featureName, *input.featureValue(featureName));
    // Works on a copy so that the caller's options do not gain the state's backings.
    PredictionOptions bound = options;
    for (const auto& [bufferName, buffer] : state.buffers()) {
        // State wins over a caller's input or backing of the same name. The same buffer is bound
        // on both sides, so the new state replaces the old in place and the next call continues
        // from it.
        inputs.insert_or_assign(bufferName, buffer);
        bound.outputBackings.insert_or_assign(stateOutputName(bufferName), buffer);
    }
    FeatureMap outputs = prediction(DictionaryFeatureProvider(std::move(inputs)), bound).features();
    // The new state already sits in the state's buffers, so its outputs are removed and the caller
    // sees only the remaining ones.
    for (const auto& [bufferName, _] : state.buffers()) outputs.erase(stateOutputName(bufferName));
    return DictionaryFeatureProvider(std::move(outputs), name());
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

// The reference points into this provider's map, so the provider must outlive it; calling this on
// a temporary prediction leaves it dangling after the statement.
const MultiArray& DictionaryFeatureProvider::require(std::string_view name) const {
    auto it = features_.find(name);
    if (it != features_.end()) return it->second;
    // An unnamed source drops the middle part, giving "The prediction holds no output 'x'." and
    // not an empty pair of quotes.
    const std::string from = source_.empty() ? std::string() : " of model '" + source_ + "'";
    throw NeuralError(NeuralError::Kind::missingOutput, source_, std::string(name),
                      "The prediction" + from + " holds no output '" + std::string(name) + "'.");
}

}  // namespace platform
