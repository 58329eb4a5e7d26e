/*
 * Recognises speech from a live audio stream and reports when the speaker has finished. Appended
 * audio collects in a sample buffer; processing cuts it into windows, turns each into mel
 * features, runs the encoder with the caches left by the previous window, and passes the result to
 * the RNNT decoder. New tokens extend the accumulated transcript and trigger the partial callback,
 * while an end token followed by enough tokenless audio triggers the end-of-utterance callback.
 * Models must be loaded before a window can be decoded, and windows must run in order because
 * caches, decoder state and counters carry over.
 */
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/EncoderCacheManager.h"
#include "DuzudAdeve/ASR/StreamingAsrUtils.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/ModelHub/ModelHub.h"
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/ASR/ParakeetEOU/StreamingEouAsrManagerInternals.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

namespace {


// Converts between samples and time below; the mel processor is built with the same rate.
constexpr int eouSampleRate = 16000;

// An empty loader selects the platform's own; passing one lets a caller supply models from
// elsewhere.
StreamingEouModels::ModelLoader defaultEouLoader(StreamingEouModels::ModelLoader loader) {
    if (loader) return loader;
    return [](const std::filesystem::path& bundle, const platform::ModelConfiguration& configuration) {
        return platform::loadModel(bundle, configuration);
    };
}

StreamingEouModels::EnvironmentReader defaultEouEnvironment(StreamingEouModels::EnvironmentReader environment) {
    if (environment) return environment;
    return [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (!value) return std::nullopt;
        // Copied at once, since the pointer from getenv can be invalidated by a later change to
        // the environment. An unset variable gives nullopt, one set to nothing gives an empty
        // string.
        return std::string(value);
    };
}

}  // namespace

// configuration is copied from settings, not from the config parameter, which has already been
// moved from. This relies on settings being declared before it in the struct.
StreamingEouAsrManager::Impl::Impl(StreamingEouConfig config, StreamingEouModels::ModelLoader modelLoader,
                                   StreamingEouModels::EnvironmentReader environmentReader)
    : settings(std::move(config)),
      configuration(settings.modelConfiguration),
      loader(defaultEouLoader(std::move(modelLoader))),
      environment(defaultEouEnvironment(std::move(environmentReader))),
      melProcessor(16000, 128, 512, 160, 400, AudioMelSpectrogram::defaultPreemph, 1, 5.960464477539063e-08f,
                   AudioMelSpectrogram::LogFloorMode::additive, false) {}

StreamingEouAsrManager::StreamingEouAsrManager(StreamingEouConfig config, StreamingEouModels::ModelLoader loader,
                                               StreamingEouModels::EnvironmentReader environment)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(loader), std::move(environment))) {
    impl_->logger.info("Initialized with chunk size: " +
                       std::to_string(StreamingChunkSizes::durationMs(impl_->settings.chunkSize)) +
                       "ms, EOU debounce: " + std::to_string(impl_->settings.eouDebounceMs) + "ms");
}

StreamingEouAsrManager::~StreamingEouAsrManager() = default;

std::string StreamingEouAsrManager::displayName() const {
    return "Parakeet EOU 120M (" + std::to_string(StreamingChunkSizes::durationMs(impl_->settings.chunkSize)) + "ms)";
}

void StreamingEouAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void StreamingEouAsrManager::loadModels(const std::optional<std::filesystem::path>& baseDirectory,
                                        const std::optional<platform::ModelConfiguration>& configuration,
                                        const DownloadProgressHandler& progressHandler) {
    std::lock_guard operation(impl_->operation);
    // Stays in force for later loads too, including the folder overload, until another
    // configuration is given.
    if (configuration) impl_->configuration = *configuration;
    // The default base names the family folder, and the repository's folder name names it again.
    const auto base = baseDirectory.value_or(MLModelConfigurationUtils::defaultModelsDirectory() / "parakeet-eou-streaming");
    const Repo repo = StreamingChunkSizes::repo(impl_->settings.chunkSize);
    const auto folder = base / folderName(repo);
    // The lambda runs with `operation` already held by this method, which is why loadFolder() does
    // not lock it: std::mutex is not recursive.
    ModelHub::loadWithRecovery(repo, base, ModelNames::ParakeetEOU::requiredModels(), std::nullopt,
                               DownloadConfig{1800, 1048576, 120, 4}, progressHandler,
                               [&] { StreamingEouAsrManagerInternals::loadFolder(*impl_, folder); });
}

// Loads directly from a folder the caller already has, without going through ModelHub, and uses
// the current configuration.
void StreamingEouAsrManager::loadModels(const std::filesystem::path& folder) {
    std::lock_guard operation(impl_->operation);
    StreamingEouAsrManagerInternals::loadFolder(*impl_, folder);
}

void StreamingEouAsrManagerInternals::loadFolder(StreamingEouAsrManager::Impl& impl, const std::filesystem::path& folder) {
    impl.logger.info(std::string(platform::PlatformWording::text("Loading CoreML models from ")) + folder.string() +
                     "...");
    impl.logger.info(std::string("Compute units: ") + std::string(computeUnitsName(impl.configuration.computeUnits)) +
                     " (run on the CPU)");
    using namespace ModelNames::ParakeetEOU;
    impl.models.streamingEncoder = impl.loader(folder / encoderFile, impl.configuration);
    impl.models.decoder = impl.loader(folder / decoderFile, impl.configuration);
    impl.models.joint = impl.loader(folder / jointFile, impl.configuration);
    auto tokenizer = std::make_shared<const Tokenizer>(folder / vocab);
    {
        // The tokenizer is kept twice: this pointer is guarded by `state` for the getters, which
        // do not take `operation`, and the one in models belongs to the processing side.
        std::lock_guard state(impl.state);
        impl.tokenizer = tokenizer;
    }
    impl.models.tokenizer = tokenizer;
    // Without this, a fused model from an earlier load would stay in use when the variable is no
    // longer set.
    impl.models.fused.reset();
    const std::string fusedFile = "decoder_joint_decision_fused.mlmodelc";
    // Read again on each load, and only the exact value 1 turns the fused path on.
    if (impl.environment("VIREL_EOU_FUSED") == std::optional<std::string>("1")) {
        // With an error code, exists() reports a failed lookup as absent instead of throwing, so
        // loading falls back to the separate models.
        std::error_code ignored;
        if (std::filesystem::exists(folder / fusedFile, ignored)) {
            impl.models.fused = impl.loader(folder / fusedFile, impl.configuration);
            impl.logger.info("VIREL_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)");
        } else {
            impl.logger.warning("VIREL_EOU_FUSED=1 set but " + fusedFile + " not found in " + folder.string() +
                                "; using reference decoder+joint path");
        }
    }
    // Built after the models it shares. A new decoder starts with zero state, and a null fused
    // model makes it take the two-model path.
    impl.rnntDecoder.emplace(impl.models.decoder, impl.models.joint, impl.models.fused);
    resetStates(impl);
    impl.audioBuffer.clear();
    impl.logger.info("Models loaded successfully.");
}

// Both allocations finish before the first member is assigned, so a failure leaves the old caches
// complete. reset() depends on this when it catches the error. The caller holds `operation`.
void StreamingEouAsrManagerInternals::resetStates(StreamingEouAsrManager::Impl& impl) {
    const auto size = impl.settings.chunkSize;
    auto preCache = EncoderCacheManager::createZeroArray({1, 128, StreamingChunkSizes::preCacheSize(size)},
                                                         platform::ArrayDataType::float32);
    auto caches = EncoderCacheManager::createInitialCaches({{17, 1, 70, 512}, {17, 1, 512, 8}, {1}});
    impl.preCache = std::move(preCache);
    impl.cacheLastChannel = std::move(caches.channel);
    impl.cacheLastTime = std::move(caches.time);
    impl.cacheLastChannelLen = std::move(caches.len);
}

// Does not take `operation`, so a capture thread can keep adding audio while another thread is
// decoding a window.
void StreamingEouAsrManager::appendAudio(const platform::PcmBlock& buffer) {
    // Converted outside the samples' lock: the decoding loop never waits for a conversion.
    impl_->audioBuffer.append(buffer);
}

void injectSilence(StreamingEouAsrManager& manager, double seconds) {
    // Checked before the cast below, because converting NaN, infinity or a negative value to an
    // unsigned size is undefined or meaningless.
    if (!std::isfinite(seconds) || seconds < 0) {
        throw std::invalid_argument("injectSilence needs a finite, non-negative number of seconds");
    }
    auto& impl = StreamingEouAsrManagerInternals::impl(manager);
    // The fraction of a sample is dropped: 0.5 s adds 8000 zeros, and 0.0001 s, or 1.6 samples,
    // adds 1.
    impl.audioBuffer.appendZeros(static_cast<std::size_t>(seconds * eouSampleRate));
}

// The returned string is always empty. Text comes through the partial callback,
// getPartialTranscript() or finish().
std::string StreamingEouAsrManager::process(const platform::PcmBlock& buffer) {
    appendAudio(buffer);
    processBufferedAudio();
    return "";
}

void StreamingEouAsrManager::processBufferedAudio() {
    std::lock_guard operation(impl_->operation);
    StreamingEouAsrManagerInternals::processWindows(*impl_);
}

// The window length and the step between windows are separate values, so neighbouring windows can
// overlap. Audio short of a full window waits for more input or for finish().
void StreamingEouAsrManagerInternals::processWindows(StreamingEouAsrManager::Impl& impl) {
    const auto size = impl.settings.chunkSize;
    impl.audioBuffer.decodeWholeChunks(StreamingChunkSizes::chunkSamples(size), StreamingChunkSizes::shiftSamples(size),
                                       [&](const std::vector<float>& window) { processChunkAndDecode(impl, window); });
}

// Handles one window from samples to callbacks. It locks `state` itself for short stretches, so a
// caller that already holds that mutex would deadlock.
void StreamingEouAsrManagerInternals::processChunkAndDecode(StreamingEouAsrManager::Impl& impl, const std::vector<float>& window) {
    // True before the first load and again after cleanup(), which empties all of these.
    if (!impl.models.streamingEncoder || !impl.preCache || !impl.cacheLastChannel || !impl.cacheLastTime ||
        !impl.cacheLastChannelLen || !impl.rnntDecoder) {
        throw ASRError::notInitialized();
    }
    const auto size = impl.settings.chunkSize;
    const auto mel = impl.melProcessor.computeFlat(window, 0);
    const std::int64_t frames = mel.numFrames;
    // The front end's band-major values are the encoder's layout as they are.
    auto audioSignal = platform::MultiArray::of<float>({1, 128, frames}, mel.mel);
    auto audioLength = platform::MultiArray::of<std::int32_t>({1}, {mel.melLength});
    // Adds 128 * F values per window, so the buffer grows with the stream until reset() empties
    // it.
    if (impl.settings.debugFeatures) {
        std::lock_guard state(impl.state);
        impl.debugFeatureBuffer.insert(impl.debugFeatureBuffer.end(), mel.mel.begin(), mel.mel.end());
    }

    const platform::DictionaryFeatureProvider input({{"audio_signal", audioSignal},
                                                     {"audio_length", audioLength},
                                                     {"pre_cache", *impl.preCache},
                                                     {"cache_last_channel", *impl.cacheLastChannel},
                                                     {"cache_last_time", *impl.cacheLastTime},
                                                     {"cache_last_channel_len", *impl.cacheLastChannelLen}});
    // audio_signal: float32 [1, 128, F]; audio_length: int32 [1]; pre_cache: float32 [1, 128, 16 or 9];
    // cache_last_channel: float32 [17, 1, 70, 512]; cache_last_time: float32 [17, 1, 512, 8];
    // cache_last_channel_len: int32 [1]
    // -> encoded_output: float32 [1, D, T]; new_pre_cache, new_cache_last_channel, new_cache_last_time,
    //    new_cache_last_channel_len: the next window's caches, same shapes.
    const auto output = impl.models.streamingEncoder->prediction(input);
    // The model's own output arrays become the next inputs: no copy.
    if (auto next = output.featureValue("new_pre_cache")) impl.preCache = std::move(*next);
    // An output the model does not return leaves the cache from the previous window in place.
    if (auto next = output.featureValue("new_cache_last_channel")) impl.cacheLastChannel = std::move(*next);
    if (auto next = output.featureValue("new_cache_last_time")) impl.cacheLastTime = std::move(*next);
    if (auto next = output.featureValue("new_cache_last_channel_len")) impl.cacheLastChannelLen = std::move(*next);
    const auto encoded = output.featureValue("encoded_output");
    if (!encoded) throw ASRError::processingFailed("Missing encoder output");

    // Encoder frames past this limit are ignored. The timestamps below count the same number of
    // frames per window, so the two must agree.
    const int valid = StreamingChunkSizes::validOutputLen(size);
    const auto decoded = impl.rnntDecoder->decodeWithEOU(*encoded, 0, 0, valid);
    const int frameMs = StreamingChunkSizes::tokenFrameMs(size);
    const int shift = StreamingChunkSizes::shiftSamples(size);
    const bool produced = !decoded.tokenIds.empty();

    std::string text;
    StreamingEouAsrManager::Callback partial;
    {
        // Ids, strings and times of a window are added under one lock, so no getter sees a
        // half-added window.
        std::lock_guard state(impl.state);
        impl.accumulatedTokenIds.insert(impl.accumulatedTokenIds.end(), decoded.tokenIds.begin(),
                                        decoded.tokenIds.end());
        if (impl.tokenizer && produced) {
            for (const int id : decoded.tokenIds) {
                // An id unknown to the tokenizer still gets an entry, such as <id:1030>, which
                // keeps this list aligned with the ids.
                impl.accumulatedRawTokenStrings.push_back(
                    impl.tokenizer->rawToken(id).value_or("<id:" + std::to_string(id) + ">"));
            }
        }
        for (const int frame : decoded.tokenFrames) {
            // Earlier windows count for their valid frames only. With 4 valid frames of 80 ms,
            // frame 2 of the window after three others is at (3 * 4 + 2) * 80 = 1120 ms.
            impl.accumulatedTokenTimestampsMs.push_back((impl.processedChunks * valid + frame) * frameMs);
        }
        if (produced && impl.tokenizer && impl.partialCallback) {
            // Decodes everything accumulated, so each partial text replaces the previous one
            // instead of extending it.
            text = StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer);
            partial = impl.partialCallback;
        }
    }
    // Called on a copy, outside `state`, so the callback may use the getters and setters. It must
    // not call process(), finish() or reset() on this object: `operation` is still held and would
    // deadlock.
    if (partial) partial(text);
    // Advances by the shift, not the window length, so overlapping samples are counted once.
    impl.totalSamplesProcessed += shift;

    // End-of-utterance debounce: confirmed once enough tokenless audio followed the token.
    const int now = impl.totalSamplesProcessed;
    // New tokens mean speech went on, so a pending end is dropped. This also applies to a window
    // that has both tokens and the end token.
    if (produced) {
        impl.eouFirstDetectedAt.reset();
    } else if (decoded.eouDetected || impl.eouFirstDetectedAt) {
        // The first detection fixes the start, and later tokenless windows keep it. With a 1280 ms
        // debounce and a shift of 2560 samples, a detection at sample 32000 is confirmed eight
        // windows later at 52480, as 20480 samples are 1280 ms. A debounce of 0 confirms at once.
        const int start = impl.eouFirstDetectedAt.value_or(now);
        impl.eouFirstDetectedAt = start;
        StreamingEouAsrManager::Callback confirmed;
        {
            std::lock_guard state(impl.state);
            // Widened before multiplying: in 32 bits, samples times 1000 would overflow after
            // about 134 seconds of audio.
            const int elapsedMs = static_cast<int>(static_cast<std::int64_t>(now - start) * 1000 / eouSampleRate);
            // The flag latches, so an end is confirmed once and not again until reset() clears it.
            if (!impl.eouDetected && elapsedMs >= impl.settings.eouDebounceMs) {
                impl.eouDetected = true;
                const int atMs = static_cast<int>(static_cast<std::int64_t>(now) * 1000 / eouSampleRate);
                impl.logger.info("EOU confirmed at chunk " + std::to_string(impl.processedChunks) + " (" +
                                 std::to_string(atMs) + "ms)");
                // Recorded whether or not a callback is set. The time is that of the confirmation,
                // not of the first detection.
                impl.accumulatedEouTimestampsMs.push_back(atMs);
                if (impl.eouCallback && impl.tokenizer) {
                    confirmed = impl.eouCallback;
                    text = StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer);
                }
            }
        }
        if (confirmed) confirmed(text);
    }
    // Incremented last, because the timestamps and the log line above use the zero-based index of
    // the current window.
    impl.processedChunks += 1;
}

std::string StreamingEouAsrManagerInternals::transcript(const StreamingEouAsrManager::Impl& impl) {
    std::lock_guard state(impl.state);
    // No tokenizer before the first load or after cleanup(), so the transcript is then empty
    // instead of an error.
    if (!impl.tokenizer) return "";
    return StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer);
}

// Decodes the remaining audio, then returns the transcript and clears it. Callbacks can still fire
// during this. Encoder caches, decoder state, counters and the end-of-utterance flag are left
// alone; reset() clears those.
std::string StreamingEouAsrManager::finish() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    // What the resampler holds back is the stream's last audio.
    impl.audioBuffer.finishIntake();
    // Every whole window first: stopping at the first would drop audio a caller appended in pieces.
    StreamingEouAsrManagerInternals::processWindows(impl);
    // The rest is padded because processChunkAndDecode() works on full-length windows.
    impl.audioBuffer.decodePaddedRest(
        StreamingChunkSizes::chunkSamples(impl.settings.chunkSize),
        [&](const std::vector<float>& rest) { StreamingEouAsrManagerInternals::processChunkAndDecode(impl, rest); });
    // Taken only after all decoding, which locks the same mutex for each window.
    std::lock_guard state(impl.state);
    if (!impl.tokenizer) return "";
    // Built before the ids are cleared, and under the same lock, so no other thread sees them
    // change in between.
    std::string text = StreamingAsrUtils::decodeTokens(impl.accumulatedTokenIds, *impl.tokenizer);
    impl.accumulatedTokenIds.clear();
    impl.accumulatedTokenTimestampsMs.clear();
    impl.accumulatedRawTokenStrings.clear();
    impl.accumulatedEouTimestampsMs.clear();
    return text;
}

// Prepares for a new stream while keeping models, tokenizer and callbacks. It waits for a running
// operation to end, so no window is decoded across the reset.
void StreamingEouAsrManager::reset() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    impl.audioBuffer.reset();
    {
        std::lock_guard state(impl.state);
        impl.accumulatedTokenIds.clear();
        impl.accumulatedTokenTimestampsMs.clear();
        impl.accumulatedRawTokenStrings.clear();
        impl.accumulatedEouTimestampsMs.clear();
        impl.debugFeatureBuffer.clear();
        impl.eouDetected = false;
    }
    impl.processedChunks = 0;
    impl.totalSamplesProcessed = 0;
    impl.eouFirstDetectedAt.reset();
    try {
        StreamingEouAsrManagerInternals::resetStates(impl);
    } catch (const std::exception& error) {
        // The previous caches stay.
        impl.logger.debug(std::string("Cache reset failed: ") + error.what());
    }
    // Needed along with the caches: otherwise the last token and state of the old stream would
    // influence the first tokens of the new one.
    if (impl.rnntDecoder) impl.rnntDecoder->resetState();
}

void StreamingEouAsrManager::cleanup() noexcept {
    // Called before the lock below, since reset() takes `operation` itself and the mutex is not
    // recursive.
    reset();
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    impl.models = {};
    // The decoder holds its own shared pointers to the models, so clearing the struct above would
    // not release them on its own.
    impl.rnntDecoder.reset();
    {
        std::lock_guard state(impl.state);
        impl.tokenizer.reset();
    }
    // With the caches gone, decoding a window throws notInitialized until models are loaded again.
    // The callbacks and the model configuration are kept.
    impl.preCache.reset();
    impl.cacheLastChannel.reset();
    impl.cacheLastTime.reset();
    impl.cacheLastChannelLen.reset();
    impl.logger.info("StreamingEouAsrManager resources cleaned up");
}

// Takes only `state`, so it can be called during decoding, even from a callback. An empty callback
// turns the reports off.
void StreamingEouAsrManager::setPartialTranscriptCallback(Callback callback) {
    std::lock_guard state(impl_->state);
    impl_->partialCallback = std::move(callback);
}

void StreamingEouAsrManager::setEouCallback(Callback callback) {
    std::lock_guard state(impl_->state);
    impl_->eouCallback = std::move(callback);
}

std::string StreamingEouAsrManager::getPartialTranscript() const { return StreamingEouAsrManagerInternals::transcript(*impl_); }

std::vector<int> StreamingEouAsrManager::getTokenTimestampsMs() const {
    std::lock_guard state(impl_->state);
    return impl_->accumulatedTokenTimestampsMs;
}

// Entry i belongs to the same token as entry i of getTokenTimestampsMs(). Each getter locks
// separately, so two calls made during decoding can differ in length.
std::vector<std::string> StreamingEouAsrManager::getRawTokenStrings() const {
    std::lock_guard state(impl_->state);
    return impl_->accumulatedRawTokenStrings;
}

// Holds at most one entry between two resets, because a confirmed end blocks further ones.
std::vector<int> StreamingEouAsrManager::getEouTimestampsMs() const {
    std::lock_guard state(impl_->state);
    return impl_->accumulatedEouTimestampsMs;
}

// Stays true after finish(), until reset() or cleanup().
bool eouDetected(const StreamingEouAsrManager& manager) {
    const auto& impl = StreamingEouAsrManagerInternals::impl(manager);
    std::lock_guard state(impl.state);
    return impl.eouDetected;
}

void saveDebugFeatures(const StreamingEouAsrManager& manager, const std::filesystem::path& path) {
    const auto& impl = StreamingEouAsrManagerInternals::impl(manager);
    nlohmann::json root;
    {
        // The lock covers only the copy into the JSON value, so decoding does not wait for the
        // file. If debug features are off, the list is empty and the count is 0, but the file is
        // still written.
        std::lock_guard state(impl.state);
        root["mel_features"] = impl.debugFeatureBuffer;
        root["count"] = impl.debugFeatureBuffer.size();
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << root.dump(2);
    // Closed before the check, because a write error may only show when buffered data is flushed.
    out.close();
    if (!out) throw ASRError::fileAccessFailed(path.string(), "the feature dump could not be written");
    // The count comes from the copy, as the live buffer may have changed since the lock was
    // released.
    impl.logger.info("Dumped " + std::to_string(root["count"].get<std::size_t>()) + " features to " + path.string());
}

}  // namespace DuzudAdeve
