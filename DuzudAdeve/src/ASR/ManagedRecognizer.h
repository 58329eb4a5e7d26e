#pragma once
// The recogniser front door over a family manager whose transcribe(samples) returns plain text: loads
// the manager once (the family says how), hands out results with the duration and processing time, and
// drops it on cleanup. Private to the ASR area.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/OfflineRecognizer.h"

namespace DuzudAdeve {

template <class Manager>
class ManagedRecognizer final : public OfflineRecognizer {
public:
    using Load = std::function<std::shared_ptr<Manager>(const DownloadProgressHandler&)>;

    ManagedRecognizer(Load load, int sampleRate) : load_(std::move(load)), sampleRate_(sampleRate) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token) override {
        std::lock_guard lock(lock_);
        if (!manager_) manager_ = load_(progress);
    }

    bool isAvailable() const override {
        std::lock_guard lock(lock_);
        return manager_ != nullptr;
    }

    ASRResult transcribe(std::span<const float> samples, std::optional<Language>, std::stop_token) override {
        std::shared_ptr<Manager> manager;
        {
            std::lock_guard lock(lock_);
            if (!manager_) throw ASRError::notInitialized();
            manager = manager_;
        }
        const auto started = std::chrono::steady_clock::now();
        ASRResult result;
        result.text = manager->transcribe(samples);
        result.duration = static_cast<double>(samples.size()) / sampleRate_;
        result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        result.confidence = result.text.empty() ? 0.1f : 1.0f;
        return result;
    }

    void cleanup() override {
        std::lock_guard lock(lock_);
        manager_.reset();
    }

private:
    const Load load_;
    const int sampleRate_;
    mutable std::mutex lock_;  // loading and the loaded state; the manager serialises its own calls
    std::shared_ptr<Manager> manager_;
};

}  // namespace DuzudAdeve
