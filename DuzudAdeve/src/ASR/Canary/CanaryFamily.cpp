#include "DuzudAdeve/ASR/Canary/CanaryFamily.h"

#include <chrono>
#include <mutex>
#include <optional>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Canary/CanaryManager.h"

namespace DuzudAdeve {

void CanaryConfig::validate() const {
    if (prompt.empty()) throw ASRError::invalidConfiguration("prompt must hold at least one id");
    for (const int id : prompt) {
        if (id < 0) throw ASRError::invalidConfiguration("prompt ids must be >= 0, got " + std::to_string(id));
    }
}

namespace {

class CanaryRecognizer final : public OfflineRecognizer {
public:
    CanaryRecognizer(CanaryConfig config, std::optional<std::filesystem::path> modelsDirectory)
        : config_(std::move(config)), modelsDirectory_(std::move(modelsDirectory)) {}

    void loadModels(const DownloadProgressHandler& progress, std::stop_token) override {
        std::lock_guard lock(lock_);
        if (manager_) return;
        manager_ = std::make_shared<CanaryManager>(
            CanaryModels::downloadAndLoad(config_.precision, progress, modelsDirectory_), config_.prompt);
    }

    bool isAvailable() const override {
        std::lock_guard lock(lock_);
        return manager_ != nullptr;
    }

    ASRResult transcribe(std::span<const float> samples, std::optional<Language>, std::stop_token) override {
        std::shared_ptr<CanaryManager> manager;
        {
            std::lock_guard lock(lock_);
            if (!manager_) throw ASRError::notInitialized();
            manager = manager_;
        }
        const auto started = std::chrono::steady_clock::now();
        ASRResult result;
        result.text = manager->transcribe(samples);
        result.duration = static_cast<double>(samples.size()) / CanaryConfig::sampleRate;
        result.processingTime = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        result.confidence = result.text.empty() ? 0.1f : 1.0f;
        return result;
    }

    void cleanup() override {
        std::lock_guard lock(lock_);
        manager_.reset();
    }

private:
    const CanaryConfig config_;
    const std::optional<std::filesystem::path> modelsDirectory_;
    mutable std::mutex lock_;  // loading and the loaded state; the manager serialises its own calls
    std::shared_ptr<CanaryManager> manager_;
};

}  // namespace

std::unique_ptr<OfflineRecognizer> makeCanaryFamily(const RecognizerOptions& options) {
    CanaryConfig config;
    if (!options.variant.empty()) {
        const auto precision = fromRawValue<CanaryPrecision>(options.variant);
        if (!precision)
            throw ASRError::invalidConfiguration("variant must be one of int4, fp16, int8, got \"" + options.variant +
                                                 "\"");
        config.precision = *precision;
    }
    config.validate();
    return std::make_unique<CanaryRecognizer>(std::move(config), options.modelsDirectory);
}

}  // namespace DuzudAdeve
