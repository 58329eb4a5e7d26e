/*
 * Keeps one sliding-window stream and one catalogue engine per audio source, in maps guarded by a
 * single mutex. A request looks in its map first, then goes through a creation step that builds
 * the object outside the mutex and registers it under it; callers who ask meanwhile wait for that
 * result or its exception. Streams share one model set, loaded on first need, while an engine
 * loads its own. After a cleanup the next new stream loads the models again.
 */
#include "DuzudAdeve/ASR/Streaming/SlidingWindowAsrSession.h"

#include <exception>
#include <functional>
#include <future>
#include <map>
#include <mutex>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"

namespace DuzudAdeve {

// The catalogue answers null for a name it does not know, and createEngine turns that into an
// invalidConfiguration error.
StreamingEngineFactory catalogueEngines() {
    return [](const std::string& variant) { return StreamingModelVariants::createManager(variant); };
}

// The download and the load must name the same version and precision, since the second reads the
// folder the first returned.
AsrModels SlidingWindowAsrSession::loadDefaultModels() {
    const auto folder = AsrModels::download(std::nullopt, false, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
    return AsrModels::load(folder, std::nullopt, AsrModelVersion::v3, ParakeetEncoderPrecision::int8);
}

SlidingWindowAsrSession::SlidingWindowAsrSession(SlidingWindowRecognizerFactory recognizers, SessionModelLoader loader,
                                                 StreamingEngineFactory engines, AppLogger logger)
    : logger_(std::move(logger)), recognizers_(std::move(recognizers)), loader_(std::move(loader)),
      engines_(std::move(engines)) {
    logger_.info("Created new SlidingWindowAsrSession");
}

namespace {

// One creation per key at a time: the first caller makes the object outside the lock while later
// callers for the same key wait on its future. Returns the object, or null after `existing` found one.
template <class Value, class Key, class Make, class Register>
std::shared_ptr<Value> createOnce(std::mutex& lock, std::map<Key, std::shared_future<std::shared_ptr<Value>>>& creating,
                                  const Key& key, const std::function<void(std::shared_future<std::shared_ptr<Value>>)>& waiting,
                                  Make make, Register registered) {
    // Left unused when another caller is already making the object. The future is a shared one
    // because several callers may wait on it.
    std::promise<std::shared_ptr<Value>> promise;
    std::shared_future<std::shared_ptr<Value>> pending;
    {
        std::lock_guard guard(lock);
        if (const auto found = creating.find(key); found != creating.end()) {
            pending = found->second;
        } else {
            creating[key] = promise.get_future().share();
        }
    }
    // The lock is already released here. Waiting under it would block the creator, which needs it
    // to register the object. If the creation failed, get() throws the creator's exception in this
    // caller too.
    if (pending.valid()) {
        waiting(pending);
        return pending.get();
    }
    try {
        auto value = make();
        {
            // Registering and dropping the pending entry share one lock, so there is no moment
            // when the object is in neither map. Waiters hold their own copy of the future, so the
            // erase does not disturb them.
            std::lock_guard guard(lock);
            registered(value);
            creating.erase(key);
        }
        promise.set_value(value);
        return value;
    } catch (...) {
        {
            // The failed attempt is forgotten before its waiters wake, so a later call tries again
            // instead of meeting the stored exception.
            std::lock_guard guard(lock);
            creating.erase(key);
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

}  // namespace

// The same scheme as createOnce for a single value: loaded models are returned at once, a running
// load is waited for, and otherwise this caller loads outside the lock. A failed load reaches its
// waiters as the same exception and clears the pending future, so the next call retries.
std::shared_ptr<const AsrModels> SlidingWindowAsrSession::sharedModels() {
    std::promise<std::shared_ptr<const AsrModels>> promise;
    std::shared_future<std::shared_ptr<const AsrModels>> pending;
    {
        std::lock_guard guard(lock_);
        if (loadedModels_) {
            logger_.info("Models already loaded, skipping initialization");
            return loadedModels_;
        }
        if (loadingModels_.valid()) pending = loadingModels_;
        else loadingModels_ = promise.get_future().share();
    }
    if (pending.valid()) return pending.get();
    try {
        logger_.info("Loading ASR models for session...");
        auto models = std::make_shared<const AsrModels>(loader_());
        logger_.info("ASR models loaded successfully");
        {
            std::lock_guard guard(lock_);
            loadedModels_ = models;
            loadingModels_ = {};
        }
        promise.set_value(models);
        return models;
    } catch (...) {
        {
            std::lock_guard guard(lock_);
            loadingModels_ = {};
        }
        promise.set_exception(std::current_exception());
        throw;
    }
}

void SlidingWindowAsrSession::loadModels() { sharedModels(); }

// The config counts only when a manager is made here. A source whose stream exists or is being
// made gets that stream, whatever config this call passed.
std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::createStream(AudioSource source,
                                                                               const SlidingWindowAsrConfig& config) {
    {
        std::lock_guard guard(lock_);
        if (const auto existing = streams_.find(source); existing != streams_.end()) {
            logger_.warning(std::string("Stream already exists for source: ") + audioSourceName(source) +
                            ". Returning existing stream.");
            return existing->second;
        }
    }
    // The guard above has to end first: createOnce takes the same non-recursive mutex, and so does
    // sharedModels inside the make step.
    return createOnce<SlidingWindowAsrManager>(
        lock_, creatingStreams_, source,
        [&](const auto&) {
            logger_.info(std::string("Stream for source ") + audioSourceName(source) +
                         " is being created; waiting for it");
        },
        [&] {
            const auto models = sharedModels();
            if (!models) throw SlidingWindowAsrError::modelsNotLoaded();
            logger_.info(std::string("Creating new stream for source: ") + audioSourceName(source));
            // Registration comes after both calls below, so a manager that fails to load or start
            // never enters the map.
            auto manager = std::make_shared<SlidingWindowAsrManager>(config, recognizers_);
            manager->loadModels(*models);
            manager->startStreaming(source);
            return manager;
        },
        [&](const std::shared_ptr<SlidingWindowAsrManager>& manager) { streams_[source] = manager; });
}

std::shared_ptr<SlidingWindowAsrManager> SlidingWindowAsrSession::getStream(AudioSource source) const {
    std::lock_guard guard(lock_);
    const auto found = streams_.find(source);
    return found == streams_.end() ? nullptr : found->second;
}

// Drops the session's reference without cancelling the stream; a caller who still holds the
// manager keeps it alive.
void SlidingWindowAsrSession::removeStream(AudioSource source) {
    std::lock_guard guard(lock_);
    if (streams_.erase(source) > 0) logger_.info(std::string("Removed stream for source: ") + audioSourceName(source));
}

// Returns a copy of the map, so it can be walked without the lock and does not change with later
// additions or removals. The managers themselves are shared.
std::map<AudioSource, std::shared_ptr<SlidingWindowAsrManager>> SlidingWindowAsrSession::activeStreams() const {
    std::lock_guard guard(lock_);
    return streams_;
}

// As with streams, the source alone is the key: asking for a second variant on a source that has
// an engine returns the existing one.
std::shared_ptr<StreamingAsrManager> SlidingWindowAsrSession::createEngine(const std::string& variant, AudioSource source) {
    {
        std::lock_guard guard(lock_);
        if (const auto existing = engineRegistry_.find(source); existing != engineRegistry_.end()) {
            logger_.warning(std::string("Engine already exists for source: ") + audioSourceName(source) +
                            ". Returning existing engine.");
            return existing->second;
        }
    }
    return createOnce<StreamingAsrManager>(
        lock_, creatingEngines_, source,
        [&](const auto&) {
            logger_.info(std::string("Engine for source ") + audioSourceName(source) +
                         " is being created; waiting for it");
        },
        [&] {
            // A name outside the enumeration is not refused here, because a factory given to the
            // constructor may know it; the log then shows the raw name.
            const auto known = fromRawValue<StreamingModelVariant>(variant);
            logger_.info("Creating " + (known ? StreamingModelVariants::displayName(*known) : variant) +
                         " engine for source: " + audioSourceName(source));
            // Calling an empty std::function would throw std::bad_function_call, so this check
            // gives callers the same error as an unknown variant.
            if (!engines_) throw ASRError::invalidConfiguration("No streaming engine can be made for " + variant);
            auto engine = engines_(variant);
            if (!engine) throw ASRError::invalidConfiguration("No streaming engine can be made for " + variant);
            engine->loadModels();
            return engine;
        },
        [&](const std::shared_ptr<StreamingAsrManager>& engine) { engineRegistry_[source] = engine; });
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

// The lock is held throughout, so neither cancel() nor reset() may call back into this session,
// which would deadlock.
void SlidingWindowAsrSession::cleanup() {
    std::lock_guard guard(lock_);
    logger_.info("Cleaning up SlidingWindowAsrSession...");
    for (const auto& [source, manager] : streams_) {
        manager->cancel();
        logger_.info(std::string("Cancelled stream for source: ") + audioSourceName(source));
    }
    for (const auto& [source, engine] : engineRegistry_) {
        // One engine's exception must not keep the others from being reset or the maps from being
        // cleared.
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
