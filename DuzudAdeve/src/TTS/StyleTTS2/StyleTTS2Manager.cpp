/*
 * Loads the StyleTTS2 components and speaks text, IPA or token ids in the voice of a reference
 * recording. Text is turned into phonemes, cut into chunks and encoded as ids; each chunk then
 * runs through the synthesizer together with the recording's mel. The components are published
 * under one mutex, and calls take their own copy or shared pointer, so synthesis itself runs
 * without the lock. Calls that need a component throw notInitialized until initialize has
 * finished, and again after cleanup.
 */
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Manager.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <stop_token>
#include <unordered_set>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/TTS/FrontEnd/LexiconAssetCache.h"
#include "DuzudAdeve/TTS/FrontEnd/PhonemeChunker.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2Constants.h"
#include "DuzudAdeve/TTS/StyleTTS2/StyleTTS2StyleWeights.h"
#include "DuzudAdeve/TTS/StyleTTS2Error.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2ManagerInternals.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2MelExtractor.h"
#include "DuzudAdeve/src/TTS/StyleTTS2/StyleTTS2OutputRoles.h"
#include "DuzudAdeve/src/TTS/StyleTTS2TextCleaner.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;
namespace StyleConst = StyleTTS2Constants;

namespace {

// The logger is built on first use, so it does not depend on the order of static initialization.
const AppLogger& styleManagerLogger() {
    static const AppLogger instance("StyleTTS2Manager");
    return instance;
}

std::string wording(std::string_view text) { return std::string(platform::PlatformWording::text(text)); }

}  // namespace

// The directory, compute units and loader are set by the constructor and only read afterwards. The
// store, phonemizer, extractor and synthesizer change during initialize and cleanup, and are read
// and written under the lock.
struct StyleTTS2Manager::Impl {
    std::optional<fs::path> directory;
    platform::ComputeUnits computeUnits;
    ModelLoader loader;
    // Held just long enough to copy or swap pointers. Where both mutexes are needed, initializing
    // is taken first; the reverse order could deadlock.
    mutable std::mutex lock;
    std::mutex initializing;  // overlapping initialize() calls build one set of components
    std::shared_ptr<StyleTTS2ModelStore> store;
    std::optional<StyleTTS2Phonemizer> phonemizer;
    std::shared_ptr<const StyleTTS2MelExtractor> melExtractor;
    std::shared_ptr<const StyleTTS2Synthesizer> synthesizer;

    // The returned shared pointer keeps the synthesizer object alive for the caller even if
    // cleanup drops the manager's own reference meanwhile.
    std::shared_ptr<const StyleTTS2Synthesizer> readySynthesizer() const {
        std::lock_guard guard(lock);
        if (!synthesizer) throw StyleTTS2Error::notInitialized();
        return synthesizer;
    }
    std::shared_ptr<const StyleTTS2MelExtractor> readyExtractor() const {
        std::lock_guard guard(lock);
        if (!melExtractor) throw StyleTTS2Error::notInitialized();
        return melExtractor;
    }

    // Decodes the recording at the engine's sample rate. Any failure is reported as unsupported
    // reference audio with the original message, so callers have one error kind to handle.
    static std::vector<float> loadReferenceAudio(const fs::path& file) {
        try {
            return AudioConverter(StyleConst::sampleRate, false).resampleAudioFile(file);
        } catch (const platform::CancellationError&) {
            // Cancellation passes through unchanged, so a stopped call is not mistaken for a bad
            // recording.
            throw;
        } catch (const std::exception& error) {
            throw StyleTTS2Error::unsupportedReferenceAudio(error.what());
        }
    }

    // The recording's mel, refused when it has no frame.
    std::pair<std::vector<float>, int> referenceFrames(const fs::path& file) const {
        auto mel = readyExtractor()->compute(loadReferenceAudio(file));
        if (mel.second <= 0) {
            // Only the file name goes into the message, not the full path.
            throw StyleTTS2Error::unsupportedReferenceAudio("reference audio at " + file.filename().string() +
                                                            " yielded 0 mel frames");
        }
        return mel;
    }

    // Speaks one list of ids as a single chunk, with no splitting, and computes the recording's
    // mel on every call. The report may be null, as it is for the public methods.
    std::vector<float> speakIds(const std::vector<std::int32_t>& ids, const fs::path& reference, float alpha,
                                float beta, std::uint64_t seed, StyleTTS2ManagerInternals::Report* report) const {
        // Both components are asked for before the recording is touched, so a manager that is not
        // ready says so instead of complaining about the audio.
        const auto synthesizer = readySynthesizer();
        readyExtractor();
        const auto [mel, frames] = referenceFrames(reference);
        auto output = synthesizer->run(ids, mel, frames, alpha, beta, seed);
        if (report) report->chunks.push_back({static_cast<int>(ids.size()), output.totalFrames});
        return std::move(output.samples);
    }

    // Phonemizes the text, then speaks it whole or chunk by chunk. The stop token is looked at
    // before each chunk of a longer text; a chunk that is already running is finished first, and a
    // text of fewer than two chunks does not consult it.
    std::vector<float> speakText(const std::string& text, const fs::path& reference, float alpha, float beta,
                                 std::uint64_t seed, StyleTTS2ManagerInternals::Report* report,
                                 std::stop_token stop = {}) const {
        std::optional<StyleTTS2Phonemizer> front;
        {
            std::lock_guard guard(lock);
            // Copying the phonemizer lets the text be processed without holding the lock, and a
            // cleanup in the meantime cannot take it away.
            front = phonemizer;
        }
        if (!front) throw StyleTTS2Error::notInitialized();
        const auto phonemes = front->phonemize(text);
        // Recorded before any audio is made, so the report has the phonemes even if a later step
        // throws.
        if (report) report->phonemes = phonemes;
        const auto chunks =
            PhonemeChunker::chunk(phonemes, StyleConst::maxPhonemeChunkChars, PhonemeChunker::defaultBoundaryPunctuation());
        // With no chunk or just one, the full phoneme string is encoded rather than the chunk, and
        // speakIds computes the mel itself.
        if (chunks.size() < 2) {
            return speakIds(StyleTTS2TextCleaner::encode(phonemes, true), reference, alpha, beta, seed, report);
        }
        // One reference mel for every chunk.
        readyExtractor();
        const auto [mel, frames] = referenceFrames(reference);
        std::vector<float> joined;
        for (const auto& chunk : chunks) {
            // Stopping throws, so the audio of the chunks spoken so far is discarded.
            if (stop.stop_requested()) throw platform::CancellationError();
            const auto ids = StyleTTS2TextCleaner::encode(chunk, true);
            // Every chunk starts from the same seed and the same mel. The synthesizer is fetched
            // anew each time, so a cleanup between two chunks makes the next one throw
            // notInitialized.
            auto output = readySynthesizer()->run(ids, mel, frames, alpha, beta, seed);
            if (report) report->chunks.push_back({static_cast<int>(ids.size()), output.totalFrames});
            // Chunks are joined end to end, with no pause or crossfade between them.
            joined.insert(joined.end(), output.samples.begin(), output.samples.end());
        }
        return joined;
    }
};

// Only stores the settings; nothing is downloaded or loaded until initialize.
StyleTTS2Manager::StyleTTS2Manager(std::optional<fs::path> directory, platform::ComputeUnits computeUnits,
                                   ModelLoader loader)
    : impl_(std::make_unique<Impl>()) {
    impl_->directory = std::move(directory);
    impl_->computeUnits = computeUnits;
    impl_->loader = std::move(loader);
}

// Defined here because the unique pointer needs the complete Impl type to destroy it.
StyleTTS2Manager::~StyleTTS2Manager() = default;

// If initialize throws, the half-built manager is destroyed and the error reaches the caller.
std::unique_ptr<StyleTTS2Manager> StyleTTS2Manager::downloadAndCreate(std::optional<fs::path> cacheDirectory,
                                                                      platform::ComputeUnits computeUnits) {
    auto manager = std::make_unique<StyleTTS2Manager>(std::move(cacheDirectory), computeUnits);
    manager->initialize();
    return manager;
}

// Loads the models, checks their outputs, prepares the text front end and publishes the components
// last. It does nothing when the manager is already available, and after a failure or a cleanup it
// may be called again.
void StyleTTS2Manager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    // A second caller waits here, then finds the components available and returns without loading
    // them again.
    std::lock_guard initializing(impl_->initializing);
    if (isAvailable()) return;
    styleManagerLogger().info(wording(
        "StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. Pass "
        "IPA directly via synthesize(ipa:...) when you have a higher-quality phonemizer."));
    auto store = std::make_shared<StyleTTS2ModelStore>(impl_->directory, impl_->computeUnits, impl_->loader);
    store->loadIfNeeded(progress, stop);
    // The models' outputs are checked before the store is published, so a mismatch ends the call
    // with the manager unchanged.
    checkOutputRoles(*store->bertModel(1), StyleConst::defaultBertTokens, *store->durationPredictor(),
                     *store->fusedF0nHarSource());
    {
        std::lock_guard guard(impl_->lock);
        // The store is published ahead of the rest, so cleanup can unload it even if a later step
        // throws. The manager still counts as unavailable, since that depends on the synthesizer.
        impl_->store = store;
    }
    StyleTTS2ResourceDownloader::ensureG2PAssets(impl_->directory, {}, stop);
    // Fetching the lexicon and loading the G2P model lie outside the try block, so a failure there
    // ends initialize; only reading the lexicon has a fallback.
    const auto lexiconFolder = StyleTTS2ResourceDownloader::ensureLexiconCache();
    G2PModel::shared().loadIfNeeded();
    std::unordered_set<std::string> allowed;
    // The cache is given the text cleaner's own symbols, the same table family that later encodes
    // the phonemes.
    for (const auto& symbol : StyleTTS2TextCleaner::symbols()) allowed.insert(symbol);
    std::optional<StyleTTS2Phonemizer> phonemizer;
    try {
        LexiconAssetCache cache;
        cache.ensureLoaded(lexiconFolder, allowed);
        auto lexicons = cache.lexicons();
        // The sizes are logged before the maps are moved into the phonemizer, as they mean nothing
        // afterwards.
        styleManagerLogger().info(wording("Loaded Misaki lexicon cache: ") + std::to_string(lexicons.word.size()) +
                                  " lower entries, " + std::to_string(lexicons.caseSensitive.size()) +
                                  " case-sensitive entries");
        phonemizer.emplace(std::move(lexicons.word), std::move(lexicons.caseSensitive));
    } catch (const std::exception& error) {
        styleManagerLogger().warning(std::string("Lexicon cache load failed (") + error.what() +
                                     "); falling back to G2P-only path");
        // Two empty maps leave every word without a lexicon entry, so speech still works through
        // the G2P model.
        phonemizer.emplace(StyleTTS2Phonemizer::WordMap{}, StyleTTS2Phonemizer::WordMap{});
    }
    auto extractor = std::make_shared<const StyleTTS2MelExtractor>(StyleConst::melNFFT, StyleConst::melWinLength, StyleConst::melHopLength,
                                                                   StyleConst::melNMels, StyleConst::melFilterSampleRate, StyleConst::melLogMean,
                                                                   StyleConst::melLogStd, StyleConst::melLogEpsilon);
    // The synthesizer shares ownership of the store, which therefore outlives the local pointer.
    auto synthesizer = std::make_shared<const StyleTTS2Synthesizer>(store);
    {
        // All three are set under one lock, so whoever sees the synthesizer also finds the
        // phonemizer and the extractor in place.
        std::lock_guard guard(impl_->lock);
        impl_->phonemizer = std::move(phonemizer);
        impl_->melExtractor = std::move(extractor);
        impl_->synthesizer = std::move(synthesizer);
    }
    styleManagerLogger().info("StyleTTS2 ready (compute units: " +
                              std::string(platform::computeUnitsName(impl_->computeUnits)) + ")");
}

// The synthesizer stands for the whole set, because it is published together with the other parts
// and cleared together with them.
bool StyleTTS2Manager::isAvailable() const {
    std::lock_guard guard(impl_->lock);
    return impl_->synthesizer != nullptr;
}

// Runs without a report or a stop token, so a long text is spoken to its end unless something
// throws.
std::vector<float> StyleTTS2Manager::synthesize(const std::string& text, const fs::path& referenceAudio, float alpha,
                                                float beta, std::uint64_t noiseSeed) {
    return impl_->speakText(text, referenceAudio, alpha, beta, noiseSeed, nullptr);
}

// The IPA string skips the phonemizer and the chunker and is encoded as one list, so its full
// length must suit the models.
std::vector<float> StyleTTS2Manager::synthesizeIPA(const std::string& ipa, const fs::path& referenceAudio, float alpha,
                                                   float beta, std::uint64_t noiseSeed) {
    return impl_->speakIds(StyleTTS2TextCleaner::encode(ipa, true), referenceAudio, alpha, beta, noiseSeed, nullptr);
}

std::vector<float> StyleTTS2Manager::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                const fs::path& referenceAudio, float alpha, float beta,
                                                std::uint64_t noiseSeed) {
    return impl_->speakIds(tokenIds, referenceAudio, alpha, beta, noiseSeed, nullptr);
}

// Takes a ready mel, for instance from referenceMel, so speaking repeatedly in one voice need not
// decode the recording each time. The frame count is passed on without the check that recordings
// get.
std::vector<float> StyleTTS2Manager::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                const std::vector<float>& referenceMel, int referenceMelFrames,
                                                float alpha, float beta, std::uint64_t noiseSeed) {
    return impl_->readySynthesizer()->synthesize(tokenIds, referenceMel, referenceMelFrames, alpha, beta, noiseSeed);
}

// Unlike the synthesis path, this returns a mel of 0 frames as it is, leaving the caller to check
// the count.
std::pair<std::vector<float>, int> StyleTTS2Manager::referenceMel(const fs::path& referenceAudio) const {
    const auto extractor = impl_->readyExtractor();
    return extractor->compute(Impl::loadReferenceAudio(referenceAudio));
}

// Clears the components under the lock but unloads the models after releasing it, so other calls
// are not held up and get notInitialized at once. A second cleanup finds no store and does
// nothing.
void StyleTTS2Manager::cleanup() {
    std::shared_ptr<StyleTTS2ModelStore> store;
    {
        std::lock_guard guard(impl_->lock);
        store = std::move(impl_->store);
        impl_->store.reset();
        impl_->phonemizer.reset();
        impl_->melExtractor.reset();
        impl_->synthesizer.reset();
    }
    if (store) store->unload();
}

// Null before the models are loaded and after cleanup; otherwise the caller shares ownership of
// the store.
std::shared_ptr<StyleTTS2ModelStore> StyleTTS2ManagerInternals::store(const StyleTTS2Manager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->store;
}

// Returns a copy, empty until initialize has finished.
std::optional<StyleTTS2Phonemizer> StyleTTS2ManagerInternals::phonemizer(const StyleTTS2Manager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->phonemizer;
}

// The counterpart of the public text method that also fills the report and can be stopped between
// chunks.
std::vector<float> StyleTTS2ManagerInternals::synthesizeText(StyleTTS2Manager& manager, const std::string& text,
                                                             const fs::path& referenceAudio, float alpha, float beta,
                                                             std::uint64_t noiseSeed, Report& report,
                                                             std::stop_token stop) {
    return manager.impl_->speakText(text, referenceAudio, alpha, beta, noiseSeed, &report, stop);
}

// Takes no stop token, since ids are spoken as one chunk and there is no point between chunks at
// which to stop.
std::vector<float> StyleTTS2ManagerInternals::synthesizeIds(StyleTTS2Manager& manager,
                                                            const std::vector<std::int32_t>& ids,
                                                            const fs::path& referenceAudio, float alpha, float beta,
                                                            std::uint64_t noiseSeed, Report& report) {
    return manager.impl_->speakIds(ids, referenceAudio, alpha, beta, noiseSeed, &report);
}

// Refuses only NaN and infinity, naming the first weight at fault. Values outside 0 to 1 pass: an
// alpha of 1.5 would push blendStyle beyond the prediction, away from the reference.
void StyleTTS2StyleWeights::validate() const {
    for (const auto& [name, value] : {std::pair{"alpha", alpha}, std::pair{"beta", beta}}) {
        if (!std::isfinite(value)) {
            throw StyleTTS2Error::invalidTensorShape("style_blend", std::string("a finite ") + name, "non-finite");
        }
    }
}

}  // namespace DuzudAdeve
