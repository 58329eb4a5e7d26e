#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrSession.h"

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"

namespace DuzudAdeve {

StreamingEngineFactory catalogueEngines() {
    return [](const std::string& variant) { return StreamingModelVariants::createManager(variant); };
}

AsrModels SlidingWindowAsrSession::loadDefaultModels() {
    const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    return AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
}

SlidingWindowAsrSession::SlidingWindowAsrSession(SlidingWindowRecognizerFactory recognizers, SessionModelLoader loader,
                                                 StreamingEngineFactory engines)
    : recognizers_(std::move(recognizers)), loader_(std::move(loader)), engines_(std::move(engines)) {
    logger_.info("Created new SlidingWindowAsrSession");
}

void SlidingWindowAsrSession::loadModelsLocked() {
    if (loadedModels_) {
        logger_.info("Models already loaded, skipping initialization");
        return;
    }
    logger_.info("Loading ASR models for session...");
    loadedModels_ = loader_();
    logger_.info("ASR models loaded successfully");
}

void SlidingWindowAsrSession::loadModels() {
    std::lock_guard guard(lock_);
    loadModelsLocked();
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::createStream(AudioSource source,
                                                                               const SlidingWindowAsrConfig& config) {
    std::lock_guard guard(lock_);
    if (const auto existing = streams_.find(source); existing != streams_.end()) {
        logger_.warning(std::string("Stream already exists for source: ") + audioSourceName(source) +
                        ". Returning existing stream.");
        return existing->second;
    }
    if (!loadedModels_) loadModelsLocked();
    if (!loadedModels_) throw SlidingWindowAsrError::modelsNotLoaded();
    logger_.info(std::string("Creating new stream for source: ") + audioSourceName(source));
    auto manager = std::make_shared<SlidingWindowAsrManager>(config, recognizers_);
    manager->loadModels(*loadedModels_);
    manager->startStreaming(source);
    streams_[source] = manager;
    return manager;
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const {
    std::lock_guard guard(lock_);
    const auto found = streams_.find(source);
    return found == streams_.end() ? nullptr : found->second;
}

void SlidingWindowAsrSession::removeStream(AudioSource source) {
    std::lock_guard guard(lock_);
    if (streams_.erase(source) > 0) logger_.info(std::string("Removed stream for source: ") + audioSourceName(source));
}

std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> SlidingWindowAsrSession::activeStreams() const {
    std::lock_guard guard(lock_);
    return streams_;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::createEngine(const std::string& variant, AudioSource source) {
    std::lock_guard guard(lock_);
    if (const auto existing = engineRegistry_.find(source); existing != engineRegistry_.end()) {
        logger_.warning(std::string("Engine already exists for source: ") + audioSourceName(source) +
                        ". Returning existing engine.");
        return existing->second;
    }
    const auto known = fromRawValue<StreamingModelVariant>(variant);
    logger_.info("Creating " + (known ? StreamingModelVariants::displayName(*known) : variant) +
                 " engine for source: " + audioSourceName(source));
    if (!engines_) throw ASRError::invalidConfiguration("No streaming engine can be made for " + variant);
    auto engine = engines_(variant);
    if (!engine) throw ASRError::invalidConfiguration("No streaming engine can be made for " + variant);
    engine->loadModels();
    engineRegistry_[source] = engine;
    return engine;
}

std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::getEngine(AudioSource source) const {
    std::lock_guard guard(lock_);
    const auto found = engineRegistry_.find(source);
    return found == engineRegistry_.end() ? nullptr : found->second;
}

void SlidingWindowAsrSession::removeEngine(AudioSource source) {
    std::lock_guard guard(lock_);
    if (engineRegistry_.erase(source) > 0)
        logger_.info(std::string("Removed engine for source: ") + audioSourceName(source));
}

void SlidingWindowAsrSession::cleanup() {
    std::lock_guard guard(lock_);
    logger_.info("Cleaning up SlidingWindowAsrSession...");
    for (const auto& [source, manager] : streams_) {
        manager->cancel();
        logger_.info(std::string("Cancelled stream for source: ") + audioSourceName(source));
    }
    for (const auto& [source, engine] : engineRegistry_) {
        try {
            engine->reset();
        } catch (...) {
        }
        logger_.info(std::string("Reset engine for source: ") + audioSourceName(source));
    }
    streams_.clear();
    engineRegistry_.clear();
    loadedModels_.reset();
    logger_.info("SlidingWindowAsrSession cleanup complete");
}

}  // namespace DuzudAdeve
