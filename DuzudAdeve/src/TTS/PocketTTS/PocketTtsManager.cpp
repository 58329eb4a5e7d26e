/*
 * Fronts the speech engine: it holds one model store and a default voice, and turns each request
 * into a call on the synthesizer. Synthesis and sessions need initialize to have succeeded first
 * and otherwise throw modelNotFound, while the cloning calls load their encoder on demand without
 * that check. Voice data given in the options takes precedence over a voice name, and a name over
 * the default voice.
 */
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsManager.h"

#include <atomic>
#include <mutex>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceCloner.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsManagerInternals.h"
#include "platform/foundation/AtomicFile.h"

namespace DuzudAdeve {

// The mutex guards defaultVoice alone; initialized is atomic, so the availability checks read it
// without locking.
struct PocketTtsManager::Impl {
    AppLogger logger{"PocketTtsManager"};
    PocketTtsModelStoreContext context;
    std::mutex mutex;
    std::string defaultVoice;
    std::atomic<bool> initialized = false;

    // The voice of a request, read once before any wait.
    std::string voiceFor(const PocketTtsSessionOptions& options) {
        // A named voice is returned without touching the lock; otherwise the default is copied
        // under it, so a later setDefaultVoice does not change a request that has already read its
        // voice.
        if (options.voice) return *options.voice;
        std::lock_guard lock(mutex);
        return defaultVoice;
    }
    void requireInitialized() const {
        if (!initialized) throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
    }
    PocketTtsLanguage language() const { return context.modelStore->language; }
};

PocketTtsManager::PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language,
                                   std::optional<std::filesystem::path> directory, PocketTtsPrecision precision,
                                   PocketTtsModelPlacement placement, PocketTtsComputeUnits computeUnits)
    : impl_(std::make_unique<Impl>()) {
    impl_->defaultVoice = std::move(defaultVoice);
    impl_->context.modelStore = std::make_shared<PocketTtsModelStore>(language, std::move(directory), precision,
                                                                      placement, computeUnits);
}

// Defaulted here, where Impl is a complete type, because deleting it through the unique_ptr needs
// the full definition.
PocketTtsManager::~PocketTtsManager() = default;

PocketTtsLanguage PocketTtsManager::language() const { return impl_->language(); }
bool PocketTtsManager::isAvailable() const { return impl_->initialized; }

void PocketTtsManager::initialize(const DownloadProgressHandler& progress, std::stop_token stop) {
    // Loading comes before the flag is set: if it throws, initialized keeps its former value and a
    // first-time caller is still refused by requireInitialized.
    impl_->context.modelStore->loadIfNeeded(progress, stop);
    impl_->initialized = true;
    impl_->logger.notice("PocketTtsManager initialized");
}

PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeDetailed(const std::string& text,
                                                                           const PocketTtsRequestOptions& options,
                                                                           std::stop_token stop) {
    impl_->requireInitialized();
    // With voice data at hand, the models are fetched from the store and passed directly, and
    // neither the voice name nor the default voice is read.
    if (options.voiceData) {
        const auto models = impl_->context.modelStore->generationModels();
        return PocketTtsSynthesizer::synthesize(&models, text, *options.voiceData, options.temperature, options.seed,
                                                options.deEss, options.maxTokensPerChunk, impl_->language(), stop);
    }
    const auto voice = impl_->voiceFor(options);
    return PocketTtsSynthesizer::synthesize(impl_->context, text, voice, options.temperature, options.seed,
                                            options.deEss, options.maxTokensPerChunk, impl_->language(), stop);
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const PocketTtsRequestOptions& options,
                                                       std::stop_token stop) {
    return synthesizeDetailed(text, options, stop).audio;
}

PocketTtsSynthesizer::FrameStream PocketTtsManager::synthesizeStreaming(const std::string& text,
                                                                        const PocketTtsRequestOptions& options) {
    // Runs during this call, so an uninitialized manager throws here and not when the first frame
    // is read. Unlike synthesizeDetailed, this path takes no stop token and does not pass on
    // deEss.
    impl_->requireInitialized();
    if (options.voiceData) {
        const auto models = impl_->context.modelStore->generationModels();
        return PocketTtsSynthesizer::synthesizeStreaming(&models, text, *options.voiceData, options.temperature,
                                                         options.seed, options.maxTokensPerChunk, impl_->language());
    }
    const auto voice = impl_->voiceFor(options);
    return PocketTtsSynthesizer::synthesizeStreaming(impl_->context, text, voice, options.temperature, options.seed,
                                                     options.maxTokensPerChunk, impl_->language());
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const PocketTtsSessionOptions& options) {
    impl_->requireInitialized();
    // A voice given by name is resolved to its data now, so a failed lookup surfaces here and the
    // session is built from voice data in both cases.
    const auto voice =
        options.voiceData ? *options.voiceData : impl_->context.modelStore->voiceData(impl_->voiceFor(options));
    return PocketTtsSynthesizer::makeSession(impl_->context, voice, options.temperature, options.seed,
                                             impl_->language());
}

void PocketTtsManager::synthesizeToFile(const std::string& text, const std::filesystem::path& output,
                                        const PocketTtsRequestOptions& options, std::stop_token stop) {
    // The whole audio is produced before the file is touched, so a failed or stopped synthesis
    // leaves an existing file at that path as it was.
    const auto audio = synthesize(text, options, stop);
    // The view borrows the bytes of audio without copying them, so audio must stay alive until the
    // write returns.
    platform::writeFileAtomically(output, std::string_view(reinterpret_cast<const char*>(audio.data()), audio.size()),
                                  platform::NewFileAccess::shared);
    impl_->logger.info("Saved synthesized audio to: " + output.filename().string());
}

void PocketTtsManager::setDefaultVoice(const std::string& voice) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultVoice = voice;
}

bool PocketTtsManager::isVoiceCloningAvailable() const {
    return impl_->context.modelStore->isMimiEncoderAvailable();
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(const std::filesystem::path& recording, std::stop_token stop) {
    // The encoder has to be loaded before the store can clone. The stop token reaches only this
    // load, not the cloning that follows.
    impl_->context.modelStore->loadMimiEncoderIfNeeded(stop);
    return impl_->context.modelStore->cloneVoice(recording);
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(std::span<const float> samples, std::stop_token stop) {
    impl_->context.modelStore->loadMimiEncoderIfNeeded(stop);
    return impl_->context.modelStore->cloneVoice(samples);
}

PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const std::filesystem::path& recording,
                                                      const std::filesystem::path& file, std::stop_token stop) {
    // The voice is returned only after it has been saved; if saving throws, the caller gets no
    // voice although the cloning itself succeeded.
    auto voice = cloneVoice(recording, stop);
    PocketTtsVoiceCloner::saveVoice(voice, file);
    return voice;
}

PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const std::filesystem::path& file) const {
    return PocketTtsVoiceCloner::loadVoice(file);
}

// Clears the flag and nothing else: the store and the default voice stay in place. New synthesis
// and session requests are refused until initialize runs again, while a call already past its
// check does not look at the flag again.
void PocketTtsManager::cleanup() { impl_->initialized = false; }

// Hands out shared ownership, so the store can outlive the manager for as long as the caller keeps
// the pointer.
std::shared_ptr<PocketTtsModelStore> PocketTtsManagerInternals::store(const PocketTtsManager& manager) {
    return manager.impl_->context.modelStore;
}

}  // namespace DuzudAdeve
