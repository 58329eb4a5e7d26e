#pragma once
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/neural/NeuralModel.h"

namespace platform {

// A stand-in model for logic tests: it answers each prediction with the next scripted outputs (or
// error), else with its responder, and records a deep copy of every input it was given.
// With a description it checks inputs exactly as a loaded model does, so a test also catches a
// wrong tensor name, type or shape.
//
// With a state, the answer sees each state buffer among the inputs as the live buffer (a responder
// may update it in place, as the runtime does) and an output "<name>_out" it gives is copied into the
// buffer; the record holds only the other inputs, so large caches are not copied at every step.
class ScriptedModel final : public NeuralModel {
public:
    using Responder = std::function<FeatureMap(const FeatureMap& inputs)>;

    explicit ScriptedModel(std::string name, ModelDescription description = {});

    // Queued answers are used first, in order.
    void enqueueOutputs(FeatureMap outputs);
    void enqueueError(std::exception_ptr error);
    // Answers predictions once the queue is empty; without one, such a prediction throws
    // NeuralError(predictionFailed).
    void setResponder(Responder responder);

    // Inputs of every prediction so far, in order (copies: later changes by the caller do not show).
    std::vector<FeatureMap> recordedInputs() const;
    std::size_t predictionCount() const;

    const std::string& name() const override { return name_; }
    const ModelDescription& description() const override { return description_; }
    DictionaryFeatureProvider prediction(const FeatureProvider& input,
                                         const PredictionOptions& options = {}) const override;
    DictionaryFeatureProvider prediction(const FeatureProvider& input, ModelState& state,
                                         const PredictionOptions& options = {}) const override;

private:
    FeatureMap answer(FeatureMap recorded, const FeatureMap& given) const;

    std::string name_;
    ModelDescription description_;
    mutable std::mutex lock_;
    mutable std::deque<std::function<FeatureMap()>> script_;
    Responder responder_;
    mutable std::vector<FeatureMap> recorded_;
};

}  // namespace platform
