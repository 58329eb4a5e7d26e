/*
 * Turns text, phonemes or token ids, together with a recorded prompt, into speech by passing them
 * down one chain: phonemizer, tokenizer, then the synthesizer. The three synthesis methods enter
 * that chain at different points and meet in Impl::run(), which loads the prompt audio.
 * initialize() has to succeed first; before it and after cleanup() they throw notInitialized. The
 * store and the synthesizer are shared between threads under one lock, while the phonemizer has
 * its own lock and outlives cleanup().
 */
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsManager.h"

#include <mutex>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsModelVariant.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsManagerInternals.h"
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsSynthesizer.h"
#include "platform/foundation/LocalizedError.h"

namespace fs = std::filesystem;

namespace DuzudAdeve {

// The lock guards store and synthesizer, which are set together and cleared together; g2pLock
// guards only g2p. The directory, variant and compute units are written by the constructor and
// only read afterwards, so they need no lock.
struct LuxTtsManager::Impl {
    AppLogger logger{"LuxTtsManager"};
    std::optional<fs::path> directory;
    std::string variant;
    std::optional<platform::ComputeUnits> computeUnitsOverride;
    mutable std::mutex lock;
    std::shared_ptr<LuxTtsModelStore> store;
    std::shared_ptr<const LuxTtsSynthesizer> synthesizer;
    std::mutex g2pLock;  // the phonemizer is made once, however many ask at the same time
    std::shared_ptr<const LuxTtsG2p> g2p;

    // Hands out a shared pointer rather than a reference, so the object stays alive for a running
    // synthesis even if cleanup() drops the manager's own pointer meanwhile.
    std::shared_ptr<const LuxTtsSynthesizer> readySynthesizer() const {
        std::lock_guard guard(lock);
        if (!synthesizer) throw LuxTtsError::notInitialized();
        return synthesizer;
    }
    std::shared_ptr<LuxTtsModelStore> readyStore() const {
        std::lock_guard guard(lock);
        if (!store) throw LuxTtsError::notInitialized();
        return store;
    }

    // The whole recording, mono at 24 kHz; the synthesizer keeps its first 5 s.
    static std::vector<float> promptSamples(const fs::path& file) {
        try {
            return AudioConverter(LuxTtsConstants::melSampleRate, false).resampleAudioFile(file);
        } catch (const platform::CancellationError&) {
            // Handlers are tried in order, so cancellation is passed on here with its own type
            // before the general handler can report it as bad prompt audio.
            throw;
        } catch (const std::exception& error) {
            throw LuxTtsError::invalidPromptAudio("cannot load " + file.string() + ": " + error.what());
        }
    }

    LuxTtsSynthesisResult run(const std::vector<std::int64_t>& textIds, const fs::path& promptAudio,
                              const std::vector<std::int64_t>& promptIds, float speed, std::uint64_t seed,
                              std::stop_token stop) const {
        // Readiness is checked before the recording is read, so an unprepared manager fails
        // without touching the file.
        const auto synthesizer = readySynthesizer();
        // The synthesizer takes the prompt's ids before the text's, the reverse of this method's
        // order. Both are vectors of the same type, so a swap would compile and go unnoticed.
        return synthesizer->synthesize(promptIds, textIds, promptSamples(promptAudio), speed, seed, stop);
    }
};

// Only stores the settings; loading is left to initialize(). Without a variant the default one is
// used.
LuxTtsManager::LuxTtsManager(std::optional<fs::path> directory, std::optional<std::string> variant,
                             std::optional<platform::ComputeUnits> computeUnitsOverride)
    : impl_(std::make_unique<Impl>()) {
    impl_->directory = std::move(directory);
    impl_->variant = variant ? *variant : ModelNames::LuxTts::defaultVariant();
    impl_->computeUnitsOverride = computeUnitsOverride;
}

// Defined here because the unique_ptr can destroy Impl only where that type is complete.
LuxTtsManager::~LuxTtsManager() = default;

// If initialize() throws, the new manager is destroyed and the caller gets the exception, not a
// half-ready object.
std::unique_ptr<LuxTtsManager> LuxTtsManager::downloadAndCreate(std::optional<fs::path> cacheDirectory,
                                                                std::optional<std::string> variant,
                                                                std::optional<platform::ComputeUnits> computeUnitsOverride) {
    auto manager = std::make_unique<LuxTtsManager>(std::move(cacheDirectory), std::move(variant), computeUnitsOverride);
    manager->initialize();
    return manager;
}

const std::string& LuxTtsManager::variant() const { return impl_->variant; }

// The answer can be out of date as soon as the lock is released; the synthesis methods make their
// own check.
bool LuxTtsManager::isAvailable() const {
    std::lock_guard guard(impl_->lock);
    return impl_->synthesizer != nullptr;
}

// Loading runs outside the lock, so isAvailable() and running calls are not held up by it. Two
// simultaneous calls may therefore both load; the first to publish wins and the other drops its
// result. A failed load throws before anything is published, so the call can be repeated.
void LuxTtsManager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    if (isAvailable()) return;
    auto store = std::make_shared<LuxTtsModelStore>(impl_->directory, impl_->variant, impl_->computeUnitsOverride);
    store->loadIfNeeded(progress, stop);
    auto synthesizer = std::make_shared<const LuxTtsSynthesizer>(AppLogger("LuxTtsSynthesizer"), store);
    {
        std::lock_guard guard(impl_->lock);
        if (impl_->synthesizer) return;  // another initialize finished first
        impl_->store = std::move(store);
        impl_->synthesizer = std::move(synthesizer);
    }
    impl_->logger.info("LuxTTS ready (variant: " + impl_->variant + ")");
}

// The pointer is taken under the lock but unload() runs after it is released, so other callers do
// not wait for it. A second call finds no store and does nothing.
void LuxTtsManager::cleanup() {
    std::shared_ptr<LuxTtsModelStore> store;
    {
        std::lock_guard guard(impl_->lock);
        store = std::move(impl_->store);
        impl_->store.reset();
        impl_->synthesizer.reset();
    }
    if (store) store->unload();
}

LuxTtsSynthesisResult LuxTtsManager::synthesize(const std::string& text, const fs::path& promptAudio,
                                                const std::string& promptText, float speed, std::uint64_t seed,
                                                std::stop_token stop) {
    // Asked for first, so that an unprepared manager throws before the phonemizer is built. If
    // cleanup() runs after this point, run() makes its own check and throws.
    const auto store = impl_->readyStore();
    const auto g2p = englishG2p();
    const auto phonemes = g2p->phonemize(text);
    const auto promptPhonemes = g2p->phonemize(promptText);
    const auto tokenizer = store->tokenizer();
    return impl_->run(tokenizer->tokenIds(phonemes), promptAudio, tokenizer->tokenIds(promptPhonemes), speed, seed,
                      stop);
}

// The phonemizer is built on first use and needs no initialize(). The lock is held during
// construction, so simultaneous callers wait and share the one instance; if construction throws,
// nothing is kept and the next call tries again.
std::shared_ptr<const LuxTtsG2p> LuxTtsManager::englishG2p() {
    std::lock_guard guard(impl_->g2pLock);
    if (!impl_->g2p) impl_->g2p = std::make_shared<const LuxTtsG2p>();
    return impl_->g2p;
}

LuxTtsSynthesisResult LuxTtsManager::synthesizePhonemes(const std::string& phonemes, const fs::path& promptAudio,
                                                        const std::string& promptPhonemes, float speed,
                                                        std::uint64_t seed, std::stop_token stop) {
    const auto tokenizer = impl_->readyStore()->tokenizer();
    const auto textIds = tokenizer->tokenIds(phonemes);
    const auto promptIds = tokenizer->tokenIds(promptPhonemes);
    return impl_->run(textIds, promptAudio, promptIds, speed, seed, stop);
}

// The ids go on unchanged, without the tokenizer, so the readiness check in run() is the only one
// here.
LuxTtsSynthesisResult LuxTtsManager::synthesizeTokenIds(const std::vector<std::int64_t>& tokenIds,
                                                        const fs::path& promptAudio,
                                                        const std::vector<std::int64_t>& promptTokenIds, float speed,
                                                        std::uint64_t seed, std::stop_token stop) {
    return impl_->run(tokenIds, promptAudio, promptTokenIds, speed, seed, stop);
}

std::shared_ptr<LuxTtsModelStore> LuxTtsManagerInternals::store(const LuxTtsManager& manager) {
    std::lock_guard guard(manager.impl_->lock);
    return manager.impl_->store;
}

LuxTtsModelVariant LuxTtsModelVariant::standard() { return {ModelNames::LuxTts::defaultVariant()}; }

// The name has to be a single path component: "a.b" passes, while "a/b" throws because it spans
// two folders. An empty name, "." and ".." do not name a folder of their own.
void LuxTtsModelVariant::validate() const {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw LuxTtsError::modelFileNotFound("variant \"" + name + "\" is not a folder of the repository");
    }
}

}  // namespace DuzudAdeve
