#pragma once
#include <memory>
#include <mutex>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Shared/ANEMemoryOptimizer.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/VAD/VadManager.h"

namespace DuzudAdeve {

struct VadManager::Impl {
    explicit Impl(VadConfig configuration) : config(configuration) {}

    AppLogger logger{"VadManager"};
    VadConfig config;
    AudioConverter audioConverter;
    ANEMemoryOptimizer memoryOptimizer;
    std::shared_ptr<platform::NeuralModel> vadModel;
    std::vector<std::string> outputOrder;  // the model's outputs as it declares them
    std::optional<platform::DictionaryFeatureProvider> input;  // over the pooled arrays
    // One call at a time: the pooled input arrays are shared by every chunk.
    std::mutex lock;

    void loadUnifiedModel(const std::optional<std::filesystem::path>& base, const DownloadProgressHandler& progress);
    void setModel(std::shared_ptr<platform::NeuralModel> model);
    // The chunk step and the whole-audio loop, for callers that hold `lock`.
    VadResult chunk(std::span<const float> samples, const VadState& state);
    std::vector<VadResult> audioSamples(std::span<const float> samples);
    struct Prediction {
        float probability;
        std::vector<float> hidden;
        std::vector<float> cell;
    };
    Prediction processUnifiedModel(std::span<const float> fitted, const VadState& state);
};

}  // namespace DuzudAdeve
