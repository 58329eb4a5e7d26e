/*
 * Holds one lazily loaded Nano model set and runs syntheses on it. initialize fills the set
 * through a replaceable loader, and synthesize calls it when nothing is loaded yet. Both reach the
 * set through a lock-guarded shared pointer, so a running call keeps its own reference. The
 * internals functions swap the loader, cache shape and logger, and the capacity name functions
 * turn a raw string into the enum or an error.
 */
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoManager.h"

#include <mutex>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoCapacityName.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoManagerInternals.h"

namespace DuzudAdeve {

struct ChatterboxNanoManager::Impl {
    ChatterboxNanoOutputCapacity capacity;
    std::optional<std::filesystem::path> directory;
    AppLogger logger{"ChatterboxNanoManager"};
    ChatterboxNanoManagerInternals::Loader loader;
    ChatterboxNanoSynthesizer::CacheShape cache = ChatterboxNanoSynthesizer::modelCache;
    mutable std::mutex lock;
    std::shared_ptr<const ChatterboxNanoModels> models;  // set once a load succeeded, never cleared

    // Returns a copy of the pointer, so the lock is held only for the copy and not while the
    // models are in use.
    std::shared_ptr<const ChatterboxNanoModels> loaded() const {
        std::lock_guard guard(lock);
        return models;
    }
};

ChatterboxNanoManager::ChatterboxNanoManager(ChatterboxNanoOutputCapacity capacity,
                                             std::optional<std::filesystem::path> directory)
    : impl_(std::make_unique<Impl>()) {
    impl_->capacity = capacity;
    impl_->directory = std::move(directory);
    // The lambda reads the directory and capacity through `this` when it runs, so it is valid only
    // while this manager object exists.
    impl_->loader = [this](const DownloadProgressHandler& progress, std::stop_token stop) {
        return ChatterboxNanoModels::load(impl_->directory, impl_->capacity, progress, stop);
    };
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
ChatterboxNanoManager::~ChatterboxNanoManager() = default;

// If the loader throws, nothing is stored and the next call tries again.
void ChatterboxNanoManager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    if (impl_->loaded()) return;
    // Two first calls may both load (the load is not held under the lock); the last to finish stays.
    auto models = std::make_shared<const ChatterboxNanoModels>(impl_->loader(progress, stop));
    {
        std::lock_guard guard(impl_->lock);
        impl_->models = std::move(models);
    }
    impl_->logger.info("Chatterbox Nano models ready (" + std::string(rawValue(impl_->capacity)) + " capacity)");
}

ChatterboxNanoManager::Audio ChatterboxNanoManager::synthesize(const std::string& text, float temperature, int topK,
                                                               float topP, float repetitionPenalty, std::uint64_t seed,
                                                               std::stop_token stop) {
    // The load started here does not get this call's `stop`; the token reaches only the synthesis
    // below.
    if (!impl_->loaded()) initialize();
    // This reference keeps the set alive for the whole synthesis, even if another first load
    // replaces the stored one meanwhile.
    const auto models = impl_->loaded();
    if (!models) throw ChatterboxError::processingFailed("models unavailable");
    const auto result = ChatterboxNanoSynthesizer(*models, impl_->cache)
                            .synthesize(text, temperature, topK, topP, repetitionPenalty, seed, stop);
    std::string timing = ChatterboxFlowStage::timingLine(result);
    impl_->logger.info(timing);
    return Audio{result.samples, ChatterboxNanoConstants::sampleRate, std::move(timing)};
}

std::shared_ptr<const ChatterboxNanoModels> ChatterboxNanoManagerInternals::models(const ChatterboxNanoManager& manager) {
    return manager.impl_->loaded();
}

// Takes no lock, so call it before other threads use the manager. A set already loaded stays, and
// initialize then never runs the new loader.
void ChatterboxNanoManagerInternals::setLoader(ChatterboxNanoManager& manager, Loader loader,
                                               ChatterboxNanoSynthesizer::CacheShape cache) {
    manager.impl_->loader = std::move(loader);
    manager.impl_->cache = cache;
}

void ChatterboxNanoManagerInternals::setLogger(ChatterboxNanoManager& manager, AppLogger logger) {
    manager.impl_->logger = std::move(logger);
}

std::string ChatterboxNanoManagerInternals::timingLine(const ChatterboxNanoSynthesizer::Result& result) {
    return ChatterboxFlowStage::timingLine(result);
}

void ChatterboxNanoCapacityName::validate() const {
    if (!fromRawValue<ChatterboxNanoOutputCapacity>(raw)) {
        throw ChatterboxError::processingFailed("unknown Chatterbox Nano capacity '" + raw +
                                                "' (standard, extended)");
    }
}

// validate throws for an unknown name, so the optional read below always holds a value.
ChatterboxNanoOutputCapacity ChatterboxNanoCapacityName::capacity() const {
    validate();
    return *fromRawValue<ChatterboxNanoOutputCapacity>(raw);
}

}  // namespace DuzudAdeve
