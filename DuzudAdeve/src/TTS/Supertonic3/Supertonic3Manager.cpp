/*
 * Owns the life cycle of the loaded models and joins the speech of several text chunks into one
 * result. initialize() builds a model store and a synthesizer and publishes them together;
 * synthesize() takes a snapshot of both, splits the text, runs inference chunk by chunk and puts
 * silence between the parts. cleanup() withdraws the pair and unloads the store, after which
 * initialize() can build a new one. One mutex guards the published pointers, and a second one
 * serializes initialization.
 */
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Manager.h"

#include <fstream>
#include <random>
#include <sstream>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3ResourceDownloader.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3ManagerInternals.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

const AppLogger& supertonic3ManagerLogger() {
    static const AppLogger instance("Supertonic3Manager");
    return instance;
}

// Expects the file to be a single JSON array of integers. Open, parse and type errors all end up
// as unicodeIndexerLoadFailed.
std::vector<std::int64_t> readUnicodeIndexer(const fs::path& file) {
    try {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + file.string());
        std::stringstream bytes;
        bytes << in.rdbuf();
        return nlohmann::json::parse(bytes.str()).get<std::vector<std::int64_t>>();
    } catch (const std::exception& error) {
        throw Supertonic3Error::unicodeIndexerLoadFailed(error.what());
    }
}

}  // namespace

struct Supertonic3Manager::Impl {
    Impl(std::optional<fs::path> directory, platform::ComputeUnits computeUnits, Supertonic3VectorEstimator option,
         RandomSource random, ModelLoader loader)
        : directory(std::move(directory)),
          computeUnits(computeUnits),
          vectorEstimatorOption(option),
          random(std::move(random)),
          loader(std::move(loader)) {}

    std::optional<fs::path> directory;
    platform::ComputeUnits computeUnits;
    Supertonic3VectorEstimator vectorEstimatorOption;
    RandomSource random;
    ModelLoader loader;
    // Guards `store` and `synthesizer` only and is held briefly. When both mutexes are needed,
    // `initializing` is taken first.
    mutable std::mutex lock;
    std::mutex initializing;  // overlapping initialize() calls build one store
    std::shared_ptr<Supertonic3ModelStore> store;
    std::shared_ptr<const Supertonic3Synthesizer> synthesizer;
};

Supertonic3Manager::Supertonic3Manager(std::optional<fs::path> directory, platform::ComputeUnits computeUnits,
                                       Supertonic3VectorEstimator vectorEstimator, RandomSource random,
                                       ModelLoader loader)
    : impl_(std::make_unique<Impl>(std::move(directory), computeUnits, vectorEstimator, std::move(random),
                                   std::move(loader))) {}

Supertonic3Manager::~Supertonic3Manager() = default;

// If initialize() throws, the unfinished manager is destroyed and the caller gets the exception,
// so a returned manager has completed initialization.
std::unique_ptr<Supertonic3Manager> Supertonic3Manager::downloadAndCreate(std::optional<fs::path> cacheDirectory,
                                                                          platform::ComputeUnits computeUnits,
                                                                          Supertonic3VectorEstimator vectorEstimator) {
    auto manager = std::make_unique<Supertonic3Manager>(std::move(cacheDirectory), computeUnits, vectorEstimator);
    manager->initialize();
    return manager;
}

// Everything is built in local variables and published at the end. A failed or stopped load
// therefore leaves the manager as it was, and a later call can try again.
void Supertonic3Manager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    std::lock_guard initializing(impl_->initializing);
    // A call that waited on the mutex while another one finished loading returns here.
    // isAvailable() takes `lock` itself, so it must not be called with that mutex held.
    if (isAvailable()) return;
    auto store = std::make_shared<Supertonic3ModelStore>(impl_->directory, impl_->computeUnits,
                                                         impl_->vectorEstimatorOption, impl_->loader);
    store->loadIfNeeded(progress, stop);
    auto indexer = readUnicodeIndexer(store->unicodeIndexerURL());
    auto synthesizer = std::make_shared<const Supertonic3Synthesizer>(
        AppLogger("Supertonic3Synthesizer"), store, Supertonic3UnicodeProcessor(std::move(indexer)), impl_->random);
    {
        // Both pointers change under one lock, so a reader sees either the whole pair or neither.
        // Loading happens outside it, which keeps isAvailable() from waiting on a download.
        std::lock_guard guard(impl_->lock);
        impl_->store = std::move(store);
        impl_->synthesizer = std::move(synthesizer);
    }
    supertonic3ManagerLogger().info("Supertonic-3 ready (compute units: " +
                         std::string(platform::computeUnitsName(impl_->computeUnits)) + ")");
}

bool Supertonic3Manager::isAvailable() const {
    std::lock_guard guard(impl_->lock);
    return impl_->synthesizer != nullptr;
}

Supertonic3Synthesis Supertonic3Manager::synthesize(const std::string& text, const std::string& language,
                                                    const Supertonic3VoiceStyle& style, int totalSteps, float speed,
                                                    float silenceDuration, std::stop_token stop) {
    // The copies keep both objects alive for the whole call even if cleanup() drops the manager's
    // references meanwhile, and inference runs without holding the lock.
    std::shared_ptr<const Supertonic3Synthesizer> synthesizer;
    std::shared_ptr<Supertonic3ModelStore> store;
    {
        std::lock_guard guard(impl_->lock);
        synthesizer = impl_->synthesizer;
        store = impl_->store;
    }
    if (!synthesizer) throw Supertonic3Error::notInitialized();
    // The limit depends on the language alone, not on the characters that the text contains.
    const int maxLen = Supertonic3Constants::isCJKLanguage(language) ? Supertonic3Constants::maxChunkLengthCJK
                                                                     : Supertonic3Constants::maxChunkLengthLatin;
    const auto chunks = Supertonic3TextChunker::chunk(text, maxLen);
    if (chunks.empty()) throw Supertonic3Error::emptyText();
    const int sampleRate = store->config().ae.sampleRate;
    const float gapSamples = silenceDuration * static_cast<float>(sampleRate);
    // Converting a float outside the range of int is undefined, so the bounds are tested before
    // the cast below. Writing the test as a negation also rejects NaN, for which every comparison
    // is false.
    if (!(gapSamples > -2147483648.0f && gapSamples < 2147483648.0f)) {
        throw Supertonic3Error::inferenceFailed("silence", "a silence of " + std::to_string(silenceDuration) +
                                                               " s leaves the sample range at " +
                                                               std::to_string(sampleRate) + " Hz");
    }
    // Half a second at 44100 Hz gives 22050 samples; fractions are cut off. Negative lengths
    // become 0, as they would otherwise turn into a huge unsigned count.
    const auto gap = static_cast<std::size_t>(std::max(static_cast<int>(gapSamples), 0));
    Supertonic3Synthesis result;
    result.sampleRate = sampleRate;
    for (const auto& chunk : chunks) {
        auto spoken = synthesizer->infer(chunk, language, style, totalSteps, speed, stop);
        // The chunk list is empty only on the first pass, since an entry is added at the end of
        // each one. Silence thus goes between chunks, never before the first or after the last.
        if (result.chunks.empty()) {
            result.samples = std::move(spoken.samples);
            result.duration = spoken.duration;
        } else {
            result.samples.insert(result.samples.end(), gap, 0.0f);
            result.samples.insert(result.samples.end(), spoken.samples.begin(), spoken.samples.end());
            // Chunks of 1.5 s and 2 s with a silence of 0.5 s add up to 4 s. The per-chunk
            // durations recorded below leave the silence out.
            result.duration += spoken.duration + silenceDuration;
        }
        result.chunks.push_back({chunk, spoken.duration});
    }
    return result;
}

// The pointers are withdrawn under the lock, and the unloading follows after its release so that
// other callers need not wait for it. Calling this twice, or before initialize(), does nothing.
void Supertonic3Manager::cleanup() {
    std::shared_ptr<Supertonic3ModelStore> store;
    {
        std::lock_guard guard(impl_->lock);
        store = std::move(impl_->store);
        impl_->store.reset();
        impl_->synthesizer.reset();
    }
    if (store) store->unload();
}

// Returns null before initialize() has succeeded and again after cleanup(). The returned pointer
// shares ownership, so the store object outlives the manager's own reference while a caller holds
// it.
std::shared_ptr<Supertonic3ModelStore> Supertonic3ManagerInternals::store(const Supertonic3Manager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->store;
}

std::shared_ptr<const Supertonic3Synthesizer> Supertonic3ManagerInternals::synthesizer(
    const Supertonic3Manager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->synthesizer;
}

}  // namespace DuzudAdeve
