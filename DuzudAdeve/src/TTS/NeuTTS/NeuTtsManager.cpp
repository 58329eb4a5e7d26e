/*
 * Owns the loaded NeuTTS models and runs syntheses on them. The first use loads them through a
 * replaceable loader and publishes the set under a lock; later calls find it and skip the load.
 * Each synthesis holds its own shared pointer to the set and works without the lock, so requests
 * don't wait for one another here. Every finished synthesis also yields a timing line, which is
 * logged and returned with the samples.
 */
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsManager.h"

#include <cstdio>
#include <mutex>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsVoice.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsManagerInternals.h"

namespace DuzudAdeve {

struct NeuTtsManager::Impl {
    std::optional<std::filesystem::path> directory;
    AppLogger logger{"NeuTtsManager"};
    NeuTtsManagerInternals::Loader loader;
    NeuTtsSynthesizer::CacheShape cache = NeuTtsSynthesizer::modelCache;
    mutable std::mutex lock;
    std::shared_ptr<const NeuTtsModels> models;  // set once a load succeeded, never cleared

    // Hands out a copy of the pointer, so the set stays alive for the caller after the lock is
    // released.
    std::shared_ptr<const NeuTtsModels> loaded() const {
        std::lock_guard guard(lock);
        return models;
    }
};

NeuTtsManager::NeuTtsManager(std::optional<std::filesystem::path> directory) : impl_(std::make_unique<Impl>()) {
    impl_->directory = std::move(directory);
    // The directory is read when the loader runs. Capturing this works because the loader is
    // stored in impl_, which this manager owns.
    impl_->loader = [this](const DownloadProgressHandler& progress, std::stop_token stop) {
        return NeuTtsModels::load(impl_->directory, progress, stop);
    };
}

// Defaulted here because destroying the unique_ptr needs the complete Impl.
NeuTtsManager::~NeuTtsManager() = default;

void NeuTtsManager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    if (impl_->loaded()) return;
    // Two first calls may both load (the load is not held under the lock); the last to finish stays.
    auto models = std::make_shared<const NeuTtsModels>(impl_->loader(progress, stop));
    {
        std::lock_guard guard(impl_->lock);
        impl_->models = std::move(models);
    }
    impl_->logger.info("NeuTTS-2E models ready");
}

NeuTtsManager::Audio NeuTtsManager::synthesize(const std::string& text, const std::string& speaker,
                                               const std::string& emotion, float temperature, int topK,
                                               std::uint64_t seed, std::stop_token stop) {
    if (!impl_->loaded()) initialize();
    // Not null at this point: initialize() either published a set or threw, and a published set is
    // never cleared.
    const auto models = impl_->loaded();
    const auto result =
        NeuTtsSynthesizer(*models, impl_->cache).synthesize(text, speaker, emotion, temperature, topK, seed, stop);
    std::string timing = NeuTtsManagerInternals::timingLine(result);
    impl_->logger.info(timing);
    return Audio{result.samples, NeuTtsConstants::sampleRate, std::move(timing)};
}

std::shared_ptr<const NeuTtsModels> NeuTtsManagerInternals::models(const NeuTtsManager& manager) {
    return manager.impl_->loaded();
}

// Call this before the first load: once a set is present, initialize() returns early and a new
// loader is not run. The writes take no lock, so no other call may be under way.
void NeuTtsManagerInternals::setLoader(NeuTtsManager& manager, Loader loader, NeuTtsSynthesizer::CacheShape cache) {
    manager.impl_->loader = std::move(loader);
    manager.impl_->cache = cache;
}

void NeuTtsManagerInternals::setLogger(NeuTtsManager& manager, AppLogger logger) {
    manager.impl_->logger = std::move(logger);
}

// Whole milliseconds are truncated, so 0.0809 s of prefill prints as 80ms. Decode time is averaged
// over the tokens: 1.25 s for 125 tokens gives 10.0ms/token. With no tokens the divisor is 1,
// which avoids a division by zero.
std::string NeuTtsManagerInternals::timingLine(const NeuTtsSynthesizer::Result& result) {
    char line[256];
    std::snprintf(line, sizeof line, "Synthesized %.2fs (%d codes): prefill %lldms, decode %.1fms/token, codec %lldms",
                  static_cast<double>(result.samples.size()) / NeuTtsConstants::sampleRate, result.codeCount,
                  static_cast<long long>(result.prefillSeconds * 1000),
                  result.decodeSeconds * 1000 / (result.tokenCount > 0 ? result.tokenCount : 1),
                  static_cast<long long>(result.codecSeconds * 1000));
    return line;
}

}  // namespace DuzudAdeve
