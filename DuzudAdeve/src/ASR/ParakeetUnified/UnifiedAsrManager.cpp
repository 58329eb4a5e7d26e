/*
 * Transcribes whole clips by cutting them into overlapping chunks of up to 15 s, decoding each one
 * on its own and merging the tokens where chunks overlap. The merged tokens give both the text and
 * the timings, and a vocabulary session, if configured, then rescores the text against the full
 * audio. Streamed input is only collected until finish(), which sends it down the same path. One
 * lock is held through each transcription because the models and the decoder's state are shared.
 * The text helpers at the top also serve the streaming manager.
 */
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedAsrManager.h"

#include <algorithm>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/ParakeetUnifiedInternals.h"

namespace DuzudAdeve {

std::string unifiedPieceText(const std::string& piece) {
    static const std::string mark = "\u2581";
    std::string out;
    for (std::size_t at = 0; at < piece.size();) {
        // The mark takes three bytes in UTF-8, so it is compared and skipped as a unit. Other
        // bytes are copied one by one, which leaves multi-byte characters whole. Near the end,
        // compare() sees a shorter piece and simply finds no match.
        if (piece.compare(at, mark.size(), mark) == 0) {
            out += ' ';
            at += mark.size();
        } else {
            out += piece[at++];
        }
    }
    return out;
}

std::string trimHorizontal(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t");
    // Text made only of blanks gives an empty string. Line breaks are not trimmed.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(begin, end - begin + 1);
}

// The result is never null, so both managers can use a null pointer to mean that boosting is off.
std::shared_ptr<const VocabularyBoostingSession> unifiedBoostingSession(
    const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config, AppLogger& logger) {
    auto session = std::make_shared<const VocabularyBoostingSession>(
        vocabulary, ctcModels, config.value_or(VocabularyBoostingSession::itnDefaultConfig()));
    logger.info("Vocabulary boosting configured with " + std::to_string(vocabulary.terms.size()) + " terms");
    return session;
}

// Rounds 15 s down to whole frames, so that chunk starts fall on frame borders. At 16 kHz with
// frames of 1280 samples, 240000 / 1280 gives 187 frames, or 239360 samples.
std::int64_t ParakeetUnifiedInternals::chunkSamples(const UnifiedConfig& config) {
    return std::int64_t{config.frameSamples} * (std::int64_t{15} * config.sampleRate / config.frameSamples);
}

// Takes 2 s, or half a chunk if that is less, rounded down to whole frames. With the same numbers
// it is 25 frames, or 32000 samples, which leaves a stride of 207360.
std::int64_t ParakeetUnifiedInternals::overlapSamples(const UnifiedConfig& config) {
    const std::int64_t length = chunkSamples(config);
    return config.frameSamples * (std::min(length / 2, std::int64_t{2} * config.sampleRate) / config.frameSamples);
}

// With a stride of 207360 and an overlap of 32000, 400000 samples give the starts 0 and 207360,
// while 239360 samples give only 0 because the first chunk already reaches the end. An empty clip
// has no chunks and so ends as an empty transcript.
std::vector<std::int64_t> ParakeetUnifiedInternals::chunkStarts(const UnifiedConfig& config, std::int64_t total) {
    if (total < 1) return {};
    std::vector<std::int64_t> starts{0};
    const std::int64_t overlap = overlapSamples(config);
    const std::int64_t stride = chunkSamples(config) - overlap;
    if (stride <= 0) return starts;  // a geometry without a forward step: one chunk, never a loop
    for (std::int64_t s = stride; s < total; s += stride) {
        // A chunk that would only repeat audio the previous one covers is not made.
        if (s + overlap < total) starts.push_back(s);
    }
    return starts;
}

// Decodes one chunk as if it were a clip of its own, but with timestamps counted from the start of
// the whole clip. The chunk must fit into the 15 s window, which holds because chunkSamples()
// rounds down.
std::vector<ChunkToken> ParakeetUnifiedInternals::transcribeWindow(UnifiedAsrManager::Impl& impl,
                                                                   const std::vector<float>& samples,
                                                                   std::int64_t chunkStart, std::int64_t chunkEnd) {
    auto& models = impl.models;
    if (!models.melExtractor || !models.encoder || !models.rnntDecoder) throw ASRError::notInitialized();
    const auto& config = impl.loading.config;
    // The window is always the full 15 s, and whatever the chunk does not fill stays zero. The
    // true length goes to the feature extractor separately.
    std::vector<float> window(static_cast<std::size_t>(15 * config.sampleRate), 0.0f);
    std::copy(samples.begin() + chunkStart, samples.begin() + chunkEnd, window.begin());
    auto features = models.melExtractor->features(window, chunkEnd - chunkStart);
    const UnifiedEncoderFeatureProvider input(features.mel, features.length);
    // mel: float32 [1, 128, 1501]; mel_length: int32 [1] -> encoder: float32 [1, D, T]; encoder_length: int32 [1].
    const auto output = models.encoder->prediction(input);
    const auto encoded = output.featureValue("encoder");
    const auto length = output.featureValue("encoder_length");
    if (!encoded || !length || encoded->rank() != 3 || length->count() == 0)
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    // Each chunk starts from a fresh decoder state; otherwise the end of the previous chunk would
    // influence the overlap, which is decoded a second time here.
    models.rnntDecoder->reset();
    // The reported length is held between 0 and the tensor's own frame count, so decoding cannot
    // run past the encoder's output.
    const std::int64_t frames =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(length->value(std::int64_t{0})), 0, encoded->shape()[2]);
    // The division is exact because chunk starts are whole frames: 207360 / 1280 = 162 is the
    // chunk's first frame in the clip.
    const auto emissions = models.rnntDecoder->decode(*encoded, 0, frames, chunkStart / config.frameSamples);
    std::vector<ChunkToken> tokens;
    tokens.reserve(emissions.size());
    for (const auto& e : emissions) tokens.push_back({e.token, e.frame, e.prob, 0});
    return tokens;
}

// The tokenizer must be loaded, as it is used here without a check; transcribeLocked() makes sure
// of that.
std::vector<ChunkToken> ParakeetUnifiedInternals::decodedTokens(UnifiedAsrManager::Impl& impl,
                                                                const std::vector<float>& samples) {
    const auto& vocabulary = impl.models.tokenizer->vocabulary();
    const ChunkMerger merger;
    const auto safeIds = ChunkMerger::spliceSafeTokenIds(vocabulary);
    const auto caseVariants = ChunkMerger::caseVariantCanonicalIds(vocabulary);
    const auto total = static_cast<std::int64_t>(samples.size());
    const auto length = chunkSamples(impl.loading.config);
    std::vector<ChunkToken> merged;
    for (const auto start : chunkStarts(impl.loading.config, total)) {
        auto tokens = transcribeWindow(impl, samples, start, std::min(total, start + length));
        // While nothing has been merged yet, the chunk's tokens are taken as they are. This covers
        // the first chunk and any silent ones at the beginning.
        merged = merged.empty() ? std::move(tokens) : merger.mergeChunks(merged, tokens, safeIds, caseVariants);
    }
    // The sort must be stable: several tokens can share a frame, and changing their order would
    // scramble the text.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    return merger.collapseSeamWordDuplicates(merged, vocabulary);
}

std::vector<TokenTiming> ParakeetUnifiedInternals::tokenTimings(const std::vector<ChunkToken>& merged,
                                                                double secondsPerFrame,
                                                                const std::unordered_map<int, std::string>& vocabulary,
                                                                std::optional<double> clipDuration) {
    std::vector<TokenTiming> timings;
    for (const auto& token : merged) {
        const auto piece = vocabulary.find(token.token);
        // A token with no vocabulary entry gets no timing, so the list can be shorter than the
        // merged tokens.
        if (piece == vocabulary.end()) continue;
        const double start = secondsPerFrame * token.timestamp;
        // Cuts the previous token back to where this one starts, but never before its own start,
        // so that timings do not overlap.
        if (!timings.empty() && timings.back().endTime > start)
            timings.back().endTime = std::max(start, timings.back().startTime);
        timings.push_back(TokenTiming{unifiedPieceText(piece->second), token.token, start, start + secondsPerFrame,
                                      token.confidence});
    }
    // The last token lasts a full frame, which can run past the end of the audio. With 0.08 s
    // frames and a clip of 1.0 s, a token on frame 12 spans 0.96 to 1.04 and is cut to end at 1.0.
    if (clipDuration && !timings.empty() && *clipDuration < timings.back().endTime)
        timings.back().endTime = std::max(*clipDuration, timings.back().startTime);
    return timings;
}

namespace {

// Carries the tokens along with the text, since both rescoring and timings need them afterwards.
struct Transcribed {
    std::string text;
    std::vector<ChunkToken> merged;
};

// Shared by transcribe(), transcribeWithTimings() and finish(), which must already hold the
// operation lock. The text is decoded from the merged ids in one go, not joined from the chunks'
// texts.
Transcribed transcribeLocked(UnifiedAsrManager::Impl& impl, const std::vector<float>& samples) {
    if (!impl.models.tokenizer) throw ASRError::notInitialized();
    auto merged = ParakeetUnifiedInternals::decodedTokens(impl, samples);
    std::vector<int> ids;
    ids.reserve(merged.size());
    for (const auto& token : merged) ids.push_back(token.token);
    return {impl.models.tokenizer->decode(ids), std::move(merged)};
}

// Passes the clip's length in seconds as the limit for the last token's end.
std::vector<TokenTiming> timingsOf(const UnifiedAsrManager::Impl& impl, const std::vector<ChunkToken>& merged,
                                   std::size_t sampleCount) {
    const auto& config = impl.loading.config;
    return ParakeetUnifiedInternals::tokenTimings(
        merged, static_cast<double>(config.frameSamples) / config.sampleRate, impl.models.tokenizer->vocabulary(),
        static_cast<double>(sampleCount) / config.sampleRate);
}

// Rescores the whole clip at once, unlike the streaming manager, which works in segments. The
// decoded text is returned when there is no session or the session gives no result.
std::string rescoreIfConfigured(const UnifiedAsrManager::Impl& impl, const std::string& text,
                                const std::vector<ChunkToken>& merged, const std::vector<float>& samples) {
    if (!impl.vocabularyBoosting || !impl.models.tokenizer) return text;
    const auto output = impl.vocabularyBoosting->rescore(text, timingsOf(impl, merged, samples.size()), samples);
    return output ? output->text : text;
}

}  // namespace

UnifiedAsrManager::UnifiedAsrManager(std::optional<platform::ModelConfiguration> configuration, UnifiedConfig config,
                                     UnifiedEncoderPrecision encoderPrecision, UnifiedModelLoader loader)
    : impl_(std::make_unique<Impl>()) {
    impl_->loading = {false, config, encoderPrecision,
                      configuration.value_or(UnifiedLoading::defaultConfiguration()),
                      UnifiedLoading::runtimeLoader(std::move(loader))};
}

// Defined here because unique_ptr needs the complete Impl type to delete it.
UnifiedAsrManager::~UnifiedAsrManager() = default;

const UnifiedConfig& UnifiedAsrManager::config() const { return impl_->loading.config; }
UnifiedEncoderPrecision UnifiedAsrManager::encoderPrecision() const { return impl_->loading.precision; }

// Read under the lock because loading works on the same settings while holding it.
platform::ModelConfiguration UnifiedAsrManager::mlConfiguration() const {
    std::lock_guard operation(impl_->operation);
    return impl_->loading.configuration;
}

void UnifiedAsrManager::loadModels(const std::filesystem::path& folder) {
    std::lock_guard operation(impl_->operation);
    impl_->loading.loadFolder(impl_->models, folder, impl_->logger);
}

void UnifiedAsrManager::loadModels(const std::optional<std::filesystem::path>& directory,
                                   const std::optional<platform::ModelConfiguration>& configuration,
                                   const DownloadProgressHandler& progressHandler) {
    std::lock_guard operation(impl_->operation);
    impl_->loading.loadThroughHub(impl_->models, directory, configuration, progressHandler, impl_->logger);
}

void UnifiedAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void UnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                    const CtcModels& ctcModels,
                                                    const std::optional<VocabularyRescorer::Config>& config) {
    std::lock_guard operation(impl_->operation);
    // Built before the old session is replaced, so a failure here leaves the old one in use.
    auto session = unifiedBoostingSession(vocabulary, ctcModels, config, impl_->logger);
    impl_->vocabularyBoosting = std::move(session);
}

std::string UnifiedAsrManager::transcribe(const std::vector<float>& samples) {
    std::lock_guard operation(impl_->operation);
    const auto result = transcribeLocked(*impl_, samples);
    return rescoreIfConfigured(*impl_, result.text, result.merged, samples);
}

// The block is converted on its own, apart from the buffered stream's resampler, so audio
// collected through appendAudio() is not affected. The overload called here takes the lock.
std::string UnifiedAsrManager::transcribe(const platform::PcmBlock& buffer) {
    return transcribe(impl_->audioConverter.resampleBuffer(buffer));
}

// The timings describe the tokens as decoded. If rescoring replaces a word, the text shows the new
// word while the timings keep the old pieces.
UnifiedAsrManager::TranscriptionWithTimings UnifiedAsrManager::transcribeWithTimings(const std::vector<float>& samples) {
    std::lock_guard operation(impl_->operation);
    const auto result = transcribeLocked(*impl_, samples);
    return {rescoreIfConfigured(*impl_, result.text, result.merged, samples),
            timingsOf(*impl_, result.merged, samples.size())};
}

std::string UnifiedAsrManager::displayName() const { return "Parakeet Unified 0.6B (offline 15s batch)"; }

// Only collects audio, so it needs no models; the buffer grows until finish() or reset() empties
// it.
void UnifiedAsrManager::appendAudio(const platform::PcmBlock& buffer) {
    std::lock_guard operation(impl_->operation);
    impl_->intake.push(buffer, impl_->bufferedSamples);
}

// Empty because nothing is decoded before finish(), so no partial results appear in between.
void UnifiedAsrManager::processBufferedAudio() {}

std::string UnifiedAsrManager::finish() {
    std::lock_guard operation(impl_->operation);
    // Adds what the resampler still holds; without it the end of the audio would be missing from
    // the transcript.
    impl_->intake.finish(impl_->bufferedSamples);
    const auto result = transcribeLocked(*impl_, impl_->bufferedSamples);
    auto text = rescoreIfConfigured(*impl_, result.text, result.merged, impl_->bufferedSamples);
    // Cleared only after transcription has succeeded; an exception above leaves the collected
    // samples in the buffer.
    impl_->bufferedSamples.clear();
    impl_->lastTranscript = text;
    // Called once with the complete text, even if it is empty. The lock is still held, so the
    // callback must not call the manager's locking methods.
    if (impl_->partialCallback) impl_->partialCallback(text);
    return text;
}

// Drops the collected audio and the last transcript but keeps the models, the boosting session and
// the callback.
void UnifiedAsrManager::reset() {
    std::lock_guard operation(impl_->operation);
    impl_->bufferedSamples.clear();
    impl_->intake.reset();
    impl_->lastTranscript.clear();
    if (impl_->models.rnntDecoder) impl_->models.rnntDecoder->reset();
}

void UnifiedAsrManager::cleanup() noexcept {
    try {
        // Has to run before the lock below is taken, because reset() locks the same non-recursive
        // mutex and would otherwise deadlock.
        reset();
    } catch (...) {  // nothing of a reset matters once the models go
    }
    std::lock_guard operation(impl_->operation);
    impl_->models = UnifiedModels{};
    impl_->logger.info("UnifiedAsrManager resources cleaned up");
}

void UnifiedAsrManager::setPartialTranscriptCallback(std::function<void(const std::string&)> callback) {
    std::lock_guard operation(impl_->operation);
    impl_->partialCallback = std::move(callback);
}

// Gives the text of the last finish(), or an empty string after a reset. The transcribe() calls do
// not change it.
std::string UnifiedAsrManager::getPartialTranscript() const {
    std::lock_guard operation(impl_->operation);
    return impl_->lastTranscript;
}

}  // namespace DuzudAdeve
