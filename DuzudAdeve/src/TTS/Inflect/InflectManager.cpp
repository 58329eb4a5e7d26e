/*
 * Turns text or phonemes into audio by way of a model store, a synthesizer and an English
 * phonemizer, which initialize builds and cleanup drops. Text is phonemized first and then joins
 * the phoneme path, where it is cut into chunks, turned into symbol ids, synthesized chunk by
 * chunk and joined with silences. The three parts are shared between threads under one lock, which
 * is held just long enough to copy or swap pointers and never during a prediction or a download.
 * The variant names and the error factories of the family are defined here as well.
 */
#include "DuzudAdeve/TTS/Inflect/InflectManager.h"

#include <mutex>
#include <optional>
#include <stop_token>
#include <unordered_set>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/TTS/FrontEnd/LexiconAssetCache.h"
#include "DuzudAdeve/TTS/FrontEnd/PhonemeChunker.h"
#include "DuzudAdeve/TTS/Inflect/InflectError.h"
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectManagerInternals.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectSymbols.h"
#include "DuzudAdeve/src/TTS/StyleTTS2ResourceDownloader.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

namespace {

const AppLogger& inflectManagerLogger() {
    static const AppLogger instance("InflectManager");
    return instance;
}

}  // namespace

// ---- variant and error

std::optional<InflectVariant> InflectVariant::fromRawValue(std::string_view raw) {
    // The match is exact: "Micro" or an empty string gives no variant.
    if (raw == "micro") return micro();
    if (raw == "nano") return nano();
    return std::nullopt;
}

std::string InflectVariant::rawValue() const { return size == Size::nano ? "nano" : "micro"; }

// An enum can hold a value outside its enumerators after a cast, and rawValue would name such a
// size "micro"; this check rejects it instead.
void InflectVariant::validate() const {
    if (size != Size::micro && size != Size::nano) {
        throw InflectError::inputProcessingFailed("unknown Inflect variant; use micro or nano");
    }
}

InflectError::InflectError(Kind kind, std::string text, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)) {}

InflectError InflectError::downloadFailed(const std::string& detail) {
    return {Kind::downloadFailed, detail, "Inflect model download failed: " + detail};
}
InflectError InflectError::modelFileNotFound(const std::string& file) {
    return {Kind::modelFileNotFound, file, "Inflect model file not found: " + file};
}
InflectError InflectError::corruptedModel(const std::string& file, const std::string& underlying) {
    // The underlying message is kept twice: inside the description for people, and by itself in
    // underlying_ for code that needs the cause.
    InflectError error(Kind::corruptedModel, file, "Inflect model " + file + " failed to load: " + underlying);
    error.underlying_ = underlying;
    return error;
}
InflectError InflectError::phonemizationFailed(const std::string& detail) {
    return {Kind::phonemizationFailed, detail, "Inflect phonemization failed: " + detail};
}
InflectError InflectError::inputProcessingFailed(const std::string& detail) {
    return {Kind::inputProcessingFailed, detail, "Inflect input processing failed: " + detail};
}
InflectError InflectError::durationOverflow(long long frames, long long maxFrames) {
    InflectError error(Kind::durationOverflow, {},
                       "Predicted duration " + std::to_string(frames) + " frames exceeds the largest bucket (" +
                           std::to_string(maxFrames) + "); shorten the input chunk.");
    // The frame count is stored as a number too, so a caller can judge how far to shorten the
    // chunk without parsing the message.
    error.frames_ = frames;
    return error;
}
InflectError InflectError::predictionFailed(const std::string& detail) {
    return {Kind::predictionFailed, detail,
            std::string(platform::PlatformWording::text("Inflect CoreML prediction failed: ")) + detail};
}
InflectError InflectError::notInitialized() {
    return {Kind::notInitialized, {}, "Inflect backend is not initialized; call initialize() first."};
}

// ---- manager

struct InflectManager::Impl {
    InflectVariant variant;
    std::optional<fs::path> directory;
    platform::ComputeUnits computeUnits;
    float noiseScale;
    float speed;
    ModelLoader loader;
    mutable std::mutex lock;
    std::mutex initializing;  // an overlapping initialize() waits, so two stores never fetch into one folder
    std::shared_ptr<InflectModelStore> store;
    std::shared_ptr<const InflectSynthesizer> synthesizer;
    std::optional<StyleTTS2Phonemizer> phonemizer;

    // Speaks phonemes chunk by chunk into one buffer. `pace` replaces the manager's speed for this
    // call alone, and `report`, which may be null, receives one entry for each chunk that was
    // synthesized.
    std::vector<float> speakPhonemes(const std::string& ipa, std::uint64_t seed, InflectManagerInternals::Report* report,
                                     std::optional<float> pace = std::nullopt, std::stop_token stop = {}) const {
        {
            std::lock_guard guard(lock);
            // Checked ahead of the chunking so that an unloaded manager reports notInitialized
            // even for empty input.
            if (!synthesizer) throw InflectError::notInitialized();
        }
        // The encoder takes at most 512 ids, and the blanks turn n symbols into 2n + 1 ids, so a
        // chunk may hold up to 255 table symbols (511 ids).
        const auto chunks = PhonemeChunker::chunk(ipa, InflectConstants::maxPhonemeChunkChars,
                                                  PhonemeChunker::defaultBoundaryPunctuation());
        if (chunks.empty()) throw InflectError::inputProcessingFailed("no speakable phonemes in input");
        std::vector<float> samples;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const auto ids = InflectSymbols::intersperse(InflectSymbols::sequence(chunks[i]));
            // A chunk with no known symbol becomes the single blank [0]. It is skipped before the
            // pause is added, so it leaves neither silence nor a report entry.
            if (ids.size() < 2) continue;
            if (stop.stop_requested()) throw platform::CancellationError();
            // The silence depends on how the preceding chunk ended: after a chunk ending in "," it
            // is 2160 samples. The first chunk gets none.
            const int pause = i > 0 ? InflectManagerInternals::pauseSamples(chunks[i - 1]) : 0;
            samples.insert(samples.end(), static_cast<std::size_t>(pause), 0.0f);
            // The synthesizer of this moment: a cleanup between chunks ends the call here.
            std::shared_ptr<const InflectSynthesizer> current;
            {
                std::lock_guard guard(lock);
                current = synthesizer;
            }
            if (!current) throw InflectError::notInitialized();
            // The seed moves with the chunk index, so chunks differ in noise while the whole call
            // stays repeatable: seed 7 gives 7, 8, 9. The sum is unsigned and wraps at the top of
            // its range. The local shared pointer keeps the synthesizer alive if cleanup runs
            // meanwhile.
            auto output = current->synthesize(ids, noiseScale, pace.value_or(speed), seed + i);
            if (report) report->chunks.push_back({output.frames, output.bucket, pause});
            samples.insert(samples.end(), output.samples.begin(), output.samples.end());
        }
        // Reached with no samples when, for example, every chunk was skipped for lack of known
        // symbols.
        if (samples.empty()) throw InflectError::inputProcessingFailed("synthesis produced no audio");
        return samples;
    }

    // Phonemizes the text and hands the result to speakPhonemes, passing seed, report, pace and
    // stop through unchanged.
    std::vector<float> speakText(const std::string& text, std::uint64_t seed, InflectManagerInternals::Report* report,
                                 std::optional<float> pace = std::nullopt, std::stop_token stop = {}) const {
        std::optional<StyleTTS2Phonemizer> front;
        {
            std::lock_guard guard(lock);
            // The phonemizer is copied out so that the work on the text runs without the lock and
            // a cleanup in between cannot take it away.
            front = phonemizer;
        }
        if (!front) throw InflectError::notInitialized();
        std::string phonemes;
        try {
            phonemes = front->phonemize(text);
        } catch (const std::exception& error) {
            throw InflectError::phonemizationFailed(error.what());
        }
        // Written before synthesis starts, so the phonemes remain in the report even when a later
        // step throws.
        if (report) report->phonemes = phonemes;
        return speakPhonemes(phonemes, seed, report, pace, stop);
    }
};

// Stores the settings and loads nothing. An empty loader is allowed: the model store puts the
// platform's own in its place.
InflectManager::InflectManager(InflectVariant variant, std::optional<fs::path> directory,
                               platform::ComputeUnits computeUnits, float noiseScale, float speed, ModelLoader loader)
    : impl_(std::make_unique<Impl>()) {
    impl_->variant = variant;
    impl_->directory = std::move(directory);
    impl_->computeUnits = computeUnits;
    impl_->noiseScale = noiseScale;
    impl_->speed = speed;
    impl_->loader = std::move(loader);
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header does
// not have to show.
InflectManager::~InflectManager() = default;

// Blocks until initialize is done. If that throws, the manager is destroyed on the way out and the
// caller gets just the error.
std::unique_ptr<InflectManager> InflectManager::downloadAndCreate(InflectVariant variant,
                                                                  std::optional<fs::path> directory,
                                                                  platform::ComputeUnits computeUnits) {
    auto manager = std::make_unique<InflectManager>(variant, std::move(directory), computeUnits);
    manager->initialize();
    return manager;
}

void InflectManager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    std::lock_guard initializing(impl_->initializing);
    // Tested after taking `initializing`, so a call that waited for another one's load finds the
    // synthesizer and returns. isAvailable takes `lock` itself and must not be called with it
    // held.
    if (isAvailable()) return;
    auto store = std::make_shared<InflectModelStore>(impl_->variant, impl_->directory, impl_->computeUnits,
                                                     impl_->loader);
    // Works on a local store: if the download or the encoder load throws, nothing has been
    // published and a later call starts again.
    store->loadIfNeeded(progress, stop);
    {
        std::lock_guard guard(impl_->lock);
        impl_->store = store;
        // Published before the front end loads, so phoneme synthesis works from here on, while
        // text calls still get notInitialized until the phonemizer is set below.
        impl_->synthesizer = std::make_shared<const InflectSynthesizer>(store, impl_->variant);
    }
    std::optional<StyleTTS2Phonemizer> phonemizer;
    try {
        StyleTTS2ResourceDownloader::ensureG2PAssets(impl_->directory, {}, stop);
        const auto folder = StyleTTS2ResourceDownloader::ensureLexiconCache();
        G2PModel::shared().loadIfNeeded();
        // The lexicon load is given the encoder's own symbols as the allowed set. The table holds
        // the apostrophe twice; the set keeps it once.
        std::unordered_set<std::string> allowed(InflectSymbols::symbols().begin(), InflectSymbols::symbols().end());
        LexiconAssetCache cache;
        cache.ensureLoaded(folder, allowed);
        auto lexicons = cache.lexicons();
        // Counted before the move on the next line, after which the map's contents can no longer
        // be relied on.
        const auto entries = lexicons.word.size();
        phonemizer.emplace(std::move(lexicons.word), std::move(lexicons.caseSensitive));
        inflectManagerLogger().info("Inflect " + impl_->variant.rawValue() + " ready \u2014 lexicon " +
                                    std::to_string(entries) + " entries, compute " +
                                    std::string(platform::computeUnitsName(impl_->computeUnits)));
    } catch (const platform::CancellationError&) {
        // A stop request must reach the caller as such; the general handler below would turn it
        // into a warning and carry on.
        throw;
    } catch (const std::exception& error) {
        inflectManagerLogger().warning(std::string("English frontend load failed (") + error.what() +
                                       "); text synthesis unavailable, use synthesize(ipa:). Detail: " + error.what());
        // A phonemizer with empty word maps, not an absent one: later text calls get past the
        // notInitialized check, and whatever the phonemizer throws then surfaces as
        // phonemizationFailed.
        phonemizer.emplace(StyleTTS2Phonemizer::WordMap{}, StyleTTS2Phonemizer::WordMap{});
    }
    std::lock_guard guard(impl_->lock);
    impl_->phonemizer = std::move(phonemizer);
}

// Tells whether the models are ready, which comes before the phonemizer is in place.
bool InflectManager::isAvailable() const {
    std::lock_guard guard(impl_->lock);
    return impl_->synthesizer != nullptr;
}

std::vector<float> InflectManager::synthesize(const std::string& text, std::uint64_t noiseSeed) {
    return impl_->speakText(text, noiseSeed, nullptr);
}

std::vector<float> InflectManager::synthesizeIPA(const std::string& ipa, std::uint64_t noiseSeed) {
    return impl_->speakPhonemes(ipa, noiseSeed, nullptr);
}

// Returns the manager to its unloaded state, after which initialize can load it again. A synthesis
// under way holds its own reference and can finish its current chunk if it already has its models;
// the next chunk finds no synthesizer and throws. A second cleanup finds a null store and does
// nothing.
void InflectManager::cleanup() {
    std::shared_ptr<InflectModelStore> store;
    {
        std::lock_guard guard(impl_->lock);
        store = std::move(impl_->store);
        impl_->store.reset();
        impl_->synthesizer.reset();
        impl_->phonemizer.reset();
    }
    // Unloaded after the manager's lock is released, since unload takes the store's own mutex and
    // need not hold up other callers here.
    if (store) store->unload();
}

// Null before initialize and after cleanup.
std::shared_ptr<InflectModelStore> InflectManagerInternals::store(const InflectManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->store;
}

std::optional<StyleTTS2Phonemizer> InflectManagerInternals::phonemizer(const InflectManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->phonemizer;
}

// Picks the silence that follows a chunk from its last visible character. At 24 samples per
// millisecond the values run from 80 ms for no listed mark to 280 ms for a question mark. "So, "
// loses its space, ends in "," and gives 2160 samples, or 90 ms.
int InflectManagerInternals::pauseSamples(const std::string& chunk) {
    // Spaces and tabs are trimmed; a line break is not, and so picks the last row.
    auto characters = platform::text::graphemes(chunk);
    auto blank = [](const std::string& c) {
        if (c == "\t") return true;
        const auto scalars = platform::text::scalars(c);
        // A carriage return and line feed joined in one grapheme count two scalars, fail the size
        // test and so stay, like the single line breaks ruled out by name.
        return scalars.size() == 1 && scalars[0] != U'\n' && scalars[0] != U'\r' && scalars[0] != U'\u2028' &&
               scalars[0] != U'\u2029' && scalars[0] != U'\u0085' && scalars[0] != U'\v' && scalars[0] != U'\f' &&
               platform::text::isWhiteSpace(scalars[0]);
    };
    while (!characters.empty() && blank(characters.back())) characters.pop_back();
    const std::string last = characters.empty() ? "" : characters.back();
    if (last == "?") return 6720;
    if (last == "!") return 5760;
    if (last == ".") return 5280;
    if (last == ";") return 3840;
    if (last == ":") return 3120;
    if (last == ",") return 2160;
    return 1920;
}

// Entries are appended to the report's chunks and never cleared, so pass a fresh report for each
// call.
std::vector<float> InflectManagerInternals::synthesize(InflectManager& manager, const std::string& textOrPhonemes,
                                                       bool phonemes, std::uint64_t noiseSeed, Report& report,
                                                       std::optional<float> speed, std::stop_token stop) {
    if (phonemes) {
        // speakPhonemes does not fill this field, so input that is already phonemes is recorded
        // here.
        report.phonemes = textOrPhonemes;
        return manager.impl_->speakPhonemes(textOrPhonemes, noiseSeed, &report, speed, stop);
    }
    return manager.impl_->speakText(textOrPhonemes, noiseSeed, &report, speed, stop);
}

}  // namespace DuzudAdeve
