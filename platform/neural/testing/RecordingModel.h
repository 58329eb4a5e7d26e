#pragma once
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "platform/neural/NeuralModel.h"

namespace platform {

// Every call's model and inputs (deep copies), in call order: what a benchmark's bare loop replays.
using RecordedCalls = std::vector<std::pair<const NeuralModel*, DictionaryFeatureProvider>>;

// A model that logs the inputs of each prediction while `recording` is on, then predicts with the model it
// wraps; the log names the wrapped model, so a replay calls it directly.
class RecordingModel final : public NeuralModel {
public:
    RecordingModel(std::shared_ptr<NeuralModel> inner, RecordedCalls& log) : inner_(std::move(inner)), log_(log) {}
    const std::string& name() const override { return inner_->name(); }
    const ModelDescription& description() const override { return inner_->description(); }
    DictionaryFeatureProvider prediction(const FeatureProvider& input,
                                         const PredictionOptions& options = {}) const override {
        record(input);
        return inner_->prediction(input, options);
    }
    // A state is the caller's: the log keeps the other inputs, and the replay binds its own state.
    DictionaryFeatureProvider prediction(const FeatureProvider& input, ModelState& state,
                                         const PredictionOptions& options = {}) const override {
        record(input);
        return inner_->prediction(input, state, options);
    }
    bool recording = true;

private:
    void record(const FeatureProvider& input) const {
        if (!recording) return;
        FeatureMap copy;
        for (const auto& name : input.featureNames()) copy.emplace(name, input.featureValue(name)->clone());
        log_.emplace_back(inner_.get(), DictionaryFeatureProvider(std::move(copy)));
    }

    std::shared_ptr<NeuralModel> inner_;
    RecordedCalls& log_;
};

// A model loader for a benchmark: each bundle on one thread (the generated models are too small for a
// pool), recording into `log`, and kept in `models` so that the recording can be switched off.
inline auto recordingLoader(RecordedCalls& log, std::vector<std::shared_ptr<RecordingModel>>& models) {
    return [&log, &models](const std::filesystem::path& bundle, const ModelConfiguration& configuration) {
        auto single = configuration;
        single.intraOpThreads = 1;
        auto model = std::make_shared<RecordingModel>(loadModel(bundle, single), log);
        models.push_back(model);
        return model;
    };
}

}  // namespace platform
