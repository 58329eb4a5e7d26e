#pragma once
#include <time.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "platform/neural/NeuralModel.h"

namespace miravo::bench {

// CPU seconds of the calling thread.
inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A loaded model with the CPU and wall time of every prediction added up: what a benchmark compares the
// whole work with, to measure what the code around the model adds. A model loader wraps each model in it.
class TimedModel final : public platform::NeuralModel {
public:
    explicit TimedModel(std::shared_ptr<platform::NeuralModel> inner) : inner_(std::move(inner)) {}
    const std::string& name() const override { return inner_->name(); }
    const platform::ModelDescription& description() const override { return inner_->description(); }
    platform::DictionaryFeatureProvider prediction(const platform::FeatureProvider& input,
                                                   const platform::PredictionOptions& options) const override {
        // The CPU clock is a system call: its reads stay inside the wall interval, so the decorator's own
        // cost counts as the model's and not as the caller's.
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = threadCpuSeconds();
        auto output = inner_->prediction(input, options);
        calls += 1;
        cpuNanos += static_cast<long long>((threadCpuSeconds() - cpu) * 1e9);
        wallNanos +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wall).count();
        return output;
    }
    static inline std::atomic<long long> cpuNanos{0};
    static inline std::atomic<long long> wallNanos{0};
    static inline std::atomic<long long> calls{0};

private:
    std::shared_ptr<platform::NeuralModel> inner_;
};

}  // namespace miravo::bench
