/*
 * Adapts OfflineDiarizerManager to the OfflineDiarizer interface, always running it with the
 * default configuration. Calls take a shared reference to the current manager under the mutex and
 * work on it unlocked, so cleanup() can swap the manager without waiting for a long run.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerFamily.h"

#include <mutex>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"

namespace DuzudAdeve {

namespace {

class OfflineFamilyDiarizer final : public OfflineDiarizer {
public:
    explicit OfflineFamilyDiarizer(std::optional<std::filesystem::path> modelsDirectory)
        : modelsDirectory_(std::move(modelsDirectory)) {}

    void loadModels(const DownloadProgressHandler&, std::stop_token stop) override {
        current()->prepareModels(modelsDirectory_, std::nullopt, false, std::move(stop));
    }

    bool isAvailable() const override {
        std::lock_guard lock(mutex_);
        return manager_->models().has_value();
    }

    DiarizationResult diarize(std::span<const float> samples, std::stop_token stop) override {
        return current()->process(samples, {}, std::move(stop));
    }

    // The manager cannot drop its models, so a fresh one takes its place; a call still running keeps
    // the old one alive until it returns.
    void cleanup() override {
        std::lock_guard lock(mutex_);
        manager_ = std::make_shared<OfflineDiarizerManager>(config_);
    }

private:
    // Returns a copy of the pointer, not a reference: the caller's copy is what keeps the manager
    // alive after the lock is released.
    std::shared_ptr<OfflineDiarizerManager> current() const {
        std::lock_guard lock(mutex_);
        return manager_;
    }

    // Must stay declared before manager_, whose initialiser reads it; members are initialised in
    // declaration order.
    const OfflineDiarizerConfig config_ = OfflineDiarizerConfig::defaultConfig();
    const std::optional<std::filesystem::path> modelsDirectory_;
    mutable std::mutex mutex_;
    std::shared_ptr<OfflineDiarizerManager> manager_ = std::make_shared<OfflineDiarizerManager>(config_);
};

}  // namespace

std::unique_ptr<OfflineDiarizer> makeOfflineDiarizerFamily(const DiarizerOptions& options) {
    // Throws before any diarizer is built if the defaults break a rule.
    OfflineDiarizerConfig::defaultConfig().validate();
    return std::make_unique<OfflineFamilyDiarizer>(options.modelsDirectory);
}

}  // namespace DuzudAdeve
