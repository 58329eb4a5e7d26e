/*
 * Answers each prediction from a queue of closures, or from a responder once the queue is empty,
 * and logs the inputs as it goes. Both prediction overloads clone and validate the inputs, pass
 * them through answer, then put backed outputs into the caller's arrays. One mutex guards queue,
 * responder and log, so a test may enqueue or read the record while predictions run on other
 * threads.
 */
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
    // The error is raised when this entry's turn comes, inside prediction and after the inputs are
    // recorded, so a failing prediction still counts.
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

namespace {
// Backed outputs land in the caller's arrays, as with a loaded model.
void landInBackings(const std::string& model, FeatureMap& outputs, const PredictionOptions& options) {
    for (const auto& [outputName, backing] : options.outputBackings) {
        auto produced = outputs.find(outputName);
        if (produced == outputs.end()) {
            throw NeuralError(NeuralError::Kind::missingOutput, model, outputName,
                              "Model '" + model + "' has no output '" + outputName + "' to back.");
        }
        MultiArray::copy(produced->second, backing);
        // The result must hold the caller's array itself, not an equal copy, so the handle is
        // swapped once the numbers are copied.
        produced->second = backing;
    }
}
}  // namespace

FeatureMap ScriptedModel::answer(FeatureMap recorded, const FeatureMap& given) const {
    std::function<FeatureMap()> scripted;
    Responder responder;
    {
        // The lock covers only the recording and the choice of answer. The mutex is not recursive:
        // predictionCount in the error below takes it again, and a responder may call
        // recordedInputs or queue further answers.
        std::lock_guard guard(lock_);
        recorded_.push_back(std::move(recorded));
        if (!script_.empty()) {
            scripted = std::move(script_.front());
            script_.pop_front();
        } else {
            responder = responder_;
        }
    }
    if (!scripted && !responder) {
        throw NeuralError(
            NeuralError::Kind::predictionFailed, name_, {},
            "Scripted model '" + name_ + "' has no answer for prediction " + std::to_string(predictionCount()) + ".");
    }
    return scripted ? scripted() : responder(given);
}

DictionaryFeatureProvider ScriptedModel::prediction(const FeatureProvider& input,
                                                    const PredictionOptions& options) const {
    // Refused inputs throw here, before answer, so they are not recorded and use up no scripted
    // answer.
    description_.validateInputs(name_, input);
    FeatureMap inputs;
    for (const std::string& featureName : input.featureNames()) {
        inputs.emplace(featureName, input.featureValue(featureName)->clone());
    }
    FeatureMap outputs = answer(inputs, inputs);

    landInBackings(name_, outputs, options);
    return DictionaryFeatureProvider(std::move(outputs), name_);
}

DictionaryFeatureProvider ScriptedModel::prediction(const FeatureProvider& input, ModelState& state,
                                                    const PredictionOptions& options) const {
    checkState(state);
    FeatureMap recorded;
    FeatureMap given;
    for (const std::string& featureName : input.featureNames()) {
        // The state's own buffer takes precedence over a caller's feature of the same name, which
        // is neither recorded nor shown to the responder.
        if (state.buffers().contains(featureName)) continue;
        MultiArray copy = input.featureValue(featureName)->clone();
        recorded.emplace(featureName, copy);
        given.emplace(featureName, copy);
    }
    for (const auto& [bufferName, buffer] : state.buffers()) given.insert_or_assign(bufferName, buffer);
    // Validation waits until the buffers are merged in, because an input the description lists may
    // come from the state alone.
    description_.validateInputs(name_, DictionaryFeatureProvider(given));

    FeatureMap outputs = answer(std::move(recorded), given);
    for (const auto& [bufferName, buffer] : state.buffers()) {
        auto produced = outputs.find(stateOutputName(bufferName));
        if (produced == outputs.end()) continue;
        // A responder that updated the live buffer and returned it has nothing left to copy. An
        // answer without the state output leaves the buffer as it stands.
        if (produced->second.data() != buffer.data()) MultiArray::copy(produced->second, buffer);
        // Erased before the backings are handled, so a state output is not among the results and a
        // backing under its name throws missingOutput.
        outputs.erase(produced);
    }
    landInBackings(name_, outputs, options);
    return DictionaryFeatureProvider(std::move(outputs), name_);
}

}  // namespace platform
