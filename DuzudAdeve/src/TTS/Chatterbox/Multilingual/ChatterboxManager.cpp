/*
 * Loads the multilingual model set on first use and shares it, read-only, between syntheses. The
 * set hangs on one shared pointer that `initialize` replaces and `loaded` copies under the lock,
 * while loading and synthesis run outside it. The internals functions at the end reach the same
 * Impl to read the set or to swap the loader, cache shape and logger.
 */
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxManager.h"

#include <mutex>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxManagerInternals.h"

namespace DuzudAdeve {

struct ChatterboxManager::Impl {
    std::optional<std::filesystem::path> directory;
    AppLogger logger{"ChatterboxManager"};
    ChatterboxManagerInternals::Loader loader;
    ChatterboxSynthesizer::CacheShape cache = ChatterboxSynthesizer::modelCache;
    mutable std::mutex lock;
    std::shared_ptr<const ChatterboxModels> models;  // set once a load succeeded, never cleared

    // Returning a copy lets the caller use the set without the lock, and keeps it alive if a
    // second load replaces the pointer meanwhile.
    std::shared_ptr<const ChatterboxModels> loaded() const {
        std::lock_guard guard(lock);
        return models;
    }
};

ChatterboxManager::ChatterboxManager(std::optional<std::filesystem::path> directory) : impl_(std::make_unique<Impl>()) {
    impl_->directory = std::move(directory);
    // The directory is read when the loader runs, through `this`, so the lambda is tied to this
    // manager object.
    impl_->loader = [this](const DownloadProgressHandler& progress, std::stop_token stop) {
        return ChatterboxModels::load(impl_->directory, progress, stop);
    };
}

// Defaulted here, where Impl is a complete type and can be deleted.
ChatterboxManager::~ChatterboxManager() = default;

void ChatterboxManager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    // A load that throws leaves the pointer as it was, so a later call can try again.
    if (impl_->loaded()) return;
    // Two first calls may both load (the load is not held under the lock); the last to finish stays.
    auto models = std::make_shared<const ChatterboxModels>(impl_->loader(progress, stop));
    {
        std::lock_guard guard(impl_->lock);
        impl_->models = std::move(models);
    }
    impl_->logger.info("Chatterbox Multilingual models ready");
}

ChatterboxManager::Audio ChatterboxManager::synthesize(const std::string& text, const std::string& language,
                                                       float cfgWeight, float temperature, float repetitionPenalty,
                                                       float minP, float topP, std::uint64_t seed,
                                                       std::stop_token stop) {
    if (!impl_->loaded()) initialize();
    const auto models = impl_->loaded();
    if (!models) throw ChatterboxError::processingFailed("models unavailable");
    const auto result = ChatterboxSynthesizer(*models, impl_->cache)
                            .synthesize(text, language, cfgWeight, temperature, repetitionPenalty, minP, topP, seed, stop);
    std::string timing = ChatterboxManagerInternals::timingLine(result);
    // Logged before the text is moved into the returned audio.
    impl_->logger.info(timing);
    return Audio{result.samples, ChatterboxConstants::sampleRate, std::move(timing)};
}

std::shared_ptr<const ChatterboxModels> ChatterboxManagerInternals::models(const ChatterboxManager& manager) {
    return manager.impl_->loaded();
}

// Takes no lock, so call it before other threads use the manager. A set that is already loaded
// stays, and `initialize` then returns without running the new loader.
void ChatterboxManagerInternals::setLoader(ChatterboxManager& manager, Loader loader,
                                           ChatterboxSynthesizer::CacheShape cache) {
    manager.impl_->loader = std::move(loader);
    manager.impl_->cache = cache;
}

void ChatterboxManagerInternals::setLogger(ChatterboxManager& manager, AppLogger logger) {
    manager.impl_->logger = std::move(logger);
}

std::string ChatterboxManagerInternals::timingLine(const ChatterboxSynthesizer::Result& result) {
    return ChatterboxFlowStage::timingLine(result);
}

}  // namespace DuzudAdeve
