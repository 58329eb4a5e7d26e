#include "platform/neural/testing/ScriptedModel.h"

namespace platform {

ScriptedModel::ScriptedModel(std::string name, ModelDescription description)
    : name_(std::move(name)), description_(std::move(description)) {}

void ScriptedModel::enqueueOutputs(FeatureMap outputs) {
    std::lock_guard guard(lock_);
    script_.push_back([outputs = std::move(outputs)] { return outputs; });
}

void ScriptedModel::enqueueError(std::exception_ptr error) {
    std::lock_guard guard(lock_);
    script_.push_back([error]() -> FeatureMap { std::rethrow_exception(error); });
}

void ScriptedModel::setResponder(Responder responder) {
    std::lock_guard guard(lock_);
    responder_ = std::move(responder);
}

std::vector<FeatureMap> ScriptedModel::recordedInputs() const {
    std::lock_guard guard(lock_);
    return recorded_;
}

std::size_t ScriptedModel::predictionCount() const {
    std::lock_guard guard(lock_);
    return recorded_.size();
}

DictionaryFeatureProvider ScriptedModel::prediction(const FeatureProvider& input,
                                                    const PredictionOptions& options) const {
    description_.validateInputs(name_, input);
    FeatureMap inputs;
    for (const std::string& featureName : input.featureNames()) {
        inputs.emplace(featureName, input.featureValue(featureName)->clone());
    }

    std::function<FeatureMap()> answer;
    Responder responder;
    {
        std::lock_guard guard(lock_);
        recorded_.push_back(inputs);
        if (!script_.empty()) {
            answer = std::move(script_.front());
            script_.pop_front();
        } else {
            responder = responder_;
        }
    }
    if (!answer && !responder) {
        throw NeuralError(
            NeuralError::Kind::predictionFailed, name_, {},
            "Scripted model '" + name_ + "' has no answer for prediction " + std::to_string(predictionCount()) + ".");
    }
    FeatureMap outputs = answer ? answer() : responder(inputs);

    // Backed outputs land in the caller's arrays, as with a loaded model.
    for (const auto& [outputName, backing] : options.outputBackings) {
        auto produced = outputs.find(outputName);
        if (produced == outputs.end()) {
            throw NeuralError(NeuralError::Kind::missingOutput, name_, outputName,
                              "Model '" + name_ + "' has no output '" + outputName + "' to back.");
        }
        MultiArray::copy(produced->second, backing);
        produced->second = backing;
    }
    return DictionaryFeatureProvider(std::move(outputs), name_);
}

}  // namespace platform
