/*
 * Transcribes a live stream in overlapping windows. Audio is resampled into a sample buffer, the
 * windower plans windows over it, and each window is encoded and only its new frames are decoded
 * into token timings and text. With vocabulary boosting, decoded tokens wait beside a second copy
 * of the audio until a segment is rescored and its text becomes final. Buffers are trimmed as the
 * stream advances, so positions are kept as stream-wide sample indices plus the index of each
 * buffer's first sample. Models must be loaded before processing, and reset() separates one stream
 * from the next.
 */
#include "DuzudAdeve/ASR/ParakeetUnified/StreamingUnifiedAsrManager.h"

#include <algorithm>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/src/ASR/ParakeetUnified/ParakeetUnifiedInternals.h"

namespace DuzudAdeve {

namespace {

using Impl = StreamingUnifiedAsrManager::Impl;

// Ends the previous timing no later than `start` (never before its own start), then appends.
void appendTiming(std::vector<TokenTiming>& timings, TokenTiming timing) {
    // Two tokens on the same frame have the same start, so the earlier one shrinks to zero length
    // instead of overlapping the later one.
    if (!timings.empty() && timings.back().endTime > timing.startTime)
        timings.back().endTime = std::max(timing.startTime, timings.back().startTime);
    timings.push_back(std::move(timing));
}

// Keeps vocabAudioGlobalStart equal to the stream index of vocabAudio's first sample. Erasing from
// the front without moving it would shift every later segment's timings against its audio.
void dropVocabAudio(Impl& impl, std::int64_t count) {
    if (count <= 0) return;
    const auto n = std::min<std::int64_t>(count, static_cast<std::int64_t>(impl.vocabAudio.size()));
    impl.vocabAudio.erase(impl.vocabAudio.begin(), impl.vocabAudio.begin() + n);
    impl.vocabAudioGlobalStart += n;
}

void requireModels(const Impl& impl) {
    const auto& m = impl.models;
    if (!m.melExtractor || !m.encoder || !m.decoder || !m.jointDecision) throw ASRError::notInitialized();
}

// Trimming follows each window because the plan's range must still be in the buffer while it is
// encoded. Rescoring runs once, after the last window, and isFinal forces it to take the remaining
// tokens too.
void runWindows(Impl& impl, bool isFinal) {
    while (const auto plan = impl.windower.nextWindow(
               impl.samplesGlobalStart + static_cast<std::int64_t>(impl.samples.size()), isFinal)) {
        ParakeetUnifiedInternals::processWindow(impl, *plan);
        ParakeetUnifiedInternals::trimSamples(impl);
    }
    ParakeetUnifiedInternals::maybeRescoreSegment(impl, isFinal);
}

// Starts a new stream but keeps the models, the boosting session and the callback. The caller must
// hold the operation lock. The decoder is reset as well, since its state otherwise carries over
// from the previous audio.
void resetLocked(Impl& impl) {
    impl.samples.clear();
    impl.pendingTokenTimings.clear();
    impl.vocabTimings.clear();
    impl.vocabAudio.clear();
    impl.transcriptCache.clear();
    impl.rescoredTranscript.clear();
    impl.samplesGlobalStart = 0;
    impl.vocabAudioGlobalStart = 0;
    impl.windower = UnifiedStreamingWindower{impl.loading.config};
    impl.intake.reset();
    if (impl.models.rnntDecoder) impl.models.rnntDecoder->reset();
}

}  // namespace

void ParakeetUnifiedInternals::processWindow(Impl& impl, const UnifiedStreamingWindower::Plan& plan) {
    auto& models = impl.models;
    if (!models.melExtractor || !models.encoder) throw ASRError::notInitialized();
    const auto& config = impl.loading.config;
    // Plans use stream-wide positions, while the buffer starts at samplesGlobalStart. With a start
    // of 20000, sample 50000 of the stream is at index 30000 here.
    const std::int64_t localStart = plan.startSample - impl.samplesGlobalStart;
    const std::int64_t localEnd = plan.endSample - impl.samplesGlobalStart;
    if (localStart < 0 || localEnd > static_cast<std::int64_t>(impl.samples.size()))
        throw ASRError::processingFailed("Streaming window out of range (trimmed too aggressively)");
    auto& window = impl.window;
    // The window always has its full length; a shorter final stretch leaves zeros behind the
    // audio, and the true length is passed to the feature extractor separately.
    window.assign(static_cast<std::size_t>(config.windowSamples()), 0.0f);
    std::copy(impl.samples.begin() + localStart, impl.samples.begin() + localEnd, window.begin());
    auto features = models.melExtractor->features(window, localEnd - localStart);
    const UnifiedEncoderFeatureProvider input(features.mel, features.length);
    // mel: float32 [1, 128, F]; mel_length: int32 [1] -> encoder: float32 [1, D, T]; encoder_length: int32 [1].
    const auto output = models.encoder->prediction(input);
    const auto encoded = output.featureValue("encoder");
    const auto length = output.featureValue("encoder_length");
    if (!encoded || !length || encoded->rank() != 3 || length->count() == 0)
        throw ASRError::processingFailed("Unified encoder failed to produce output");
    const std::int64_t valid =
        std::min<std::int64_t>(encoded->shape()[2], static_cast<std::int64_t>(length->value(std::int64_t{0})));
    // Windows overlap, so frames decoded earlier are skipped, and the last holdBackFrames are left
    // for a later window. With startFrame 100, decodedFrames 140, 70 valid frames and 10 held
    // back, frames 40 to 59 are decoded and decodedFrames becomes 160.
    const std::int64_t first = impl.windower.decodedFrames - plan.startFrame;
    const std::int64_t last = valid - plan.holdBackFrames;
    if (first < 0 || first >= last) return;
    impl.windower.decodedFrames = plan.startFrame + last;
    if (!models.rnntDecoder) return;
    // The decoder is not reset here, so its state runs on from the previous window. Passing the
    // start frame puts emissions on the stream's time line, which the timings below rely on.
    const auto emissions = models.rnntDecoder->decode(*encoded, first, last, plan.startFrame);
    const double frameSeconds = static_cast<double>(config.frameSamples) / config.sampleRate;
    for (const auto& emission : emissions) {
        if (!models.tokenizer) continue;
        const auto piece = models.tokenizer->piece(emission.token);
        if (!piece) continue;
        const auto text = unifiedPieceText(*piece);
        const double start = emission.frame * frameSeconds;
        const TokenTiming timing{text, emission.token, start, start + frameSeconds, emission.prob};
        appendTiming(impl.pendingTokenTimings, timing);
        // With boosting, the text stays in vocabTimings until its segment is rescored; adding it
        // to transcriptCache as well would keep it in two places.
        if (impl.vocabularyBoosting) {
            appendTiming(impl.vocabTimings, timing);
        } else {
            impl.transcriptCache += text;
        }
    }
    // The callback runs with the operation lock held, and std::mutex is not recursive, so it must
    // not call the manager's locking methods.
    if (!emissions.empty() && impl.partialCallback) impl.partialCallback(currentTranscript(impl));
}

// Keeps one window length of audio before consumedSamples for the windows that follow. With 100000
// consumed, a window of 80000 and a buffer starting at 5000, keepFrom is 20000 and 15000 samples
// go. Early in a stream keepFrom is negative and nothing is dropped.
void ParakeetUnifiedInternals::trimSamples(Impl& impl) {
    const std::int64_t keepFrom = impl.windower.consumedSamples - impl.loading.config.windowSamples();
    const std::int64_t drop = keepFrom - impl.samplesGlobalStart;
    if (drop <= 0 || drop > static_cast<std::int64_t>(impl.samples.size())) return;
    impl.samples.erase(impl.samples.begin(), impl.samples.begin() + drop);
    impl.samplesGlobalStart = keepFrom;
}

// With boosting, the transcript is the finished text followed by the tokens still waiting. Only
// the outer blanks are trimmed, since the inner ones separate words.
std::string ParakeetUnifiedInternals::currentTranscript(const Impl& impl) {
    if (!impl.vocabularyBoosting) return trimHorizontal(impl.transcriptCache);
    std::string text = impl.rescoredTranscript;
    for (const auto& timing : impl.vocabTimings) text += timing.token;
    return trimHorizontal(text);
}

// Returns how many leading timings form the next segment. Unless forced, it cuts before the last
// word start, because that word may still grow: " he", "llo", " wor", "ld" gives 2.
std::optional<std::size_t> ParakeetUnifiedInternals::vocabSegmentCut(const std::vector<TokenTiming>& timings,
                                                                     bool force) {
    if (timings.empty()) return std::nullopt;
    if (force) return timings.size();
    // Index 0 is not a candidate, as a cut there would make an empty segment. A single timing, or
    // one long word, therefore gives no cut and waits for more tokens.
    for (std::size_t j = timings.size() - 1; j >= 1; --j) {
        if (timings[j].token.starts_with(" ")) return j;
    }
    return std::nullopt;
}

// Moves timings to the segment audio's own clock. Timings that start before the audio are left
// out, and the caller detects this by comparing the sizes.
std::vector<TokenTiming> ParakeetUnifiedInternals::segmentLocalTimings(const std::vector<TokenTiming>& timings,
                                                                       double segmentStartSeconds) {
    std::vector<TokenTiming> local;
    for (const auto& timing : timings) {
        if (timing.startTime < segmentStartSeconds) continue;
        auto copy = timing;
        copy.startTime = timing.startTime - segmentStartSeconds;
        copy.endTime = std::max(0.0, timing.endTime - segmentStartSeconds);
        local.push_back(std::move(copy));
    }
    return local;
}

void ParakeetUnifiedInternals::maybeRescoreSegment(Impl& impl, bool force) {
    if (!impl.vocabularyBoosting) return;
    const auto& config = impl.loading.config;
    if (impl.vocabTimings.empty()) {
        // With no tokens waiting, only the latest window's worth of audio is kept, since a token
        // decoded later may still lie in it. This bounds the buffer during silence.
        const auto surplus = static_cast<std::int64_t>(impl.vocabAudio.size()) - config.windowSamples();
        if (surplus > 0) dropVocabAudio(impl, surplus);
        return;
    }
    // Segments wait for 15 s of audio, which is 240000 samples at 16 kHz; a forced call takes
    // whatever is there.
    if (!force && static_cast<double>(impl.vocabAudio.size()) < Impl::vocabSegmentSeconds * config.sampleRate) return;
    const auto cut = vocabSegmentCut(impl.vocabTimings, force);
    if (!cut) return;
    const std::vector<TokenTiming> segment(impl.vocabTimings.begin(),
                                           impl.vocabTimings.begin() + static_cast<std::ptrdiff_t>(*cut));
    std::string text;
    for (const auto& timing : segment) text += timing.token;
    const auto local =
        segmentLocalTimings(segment, static_cast<double>(impl.vocabAudioGlobalStart) / config.sampleRate);
    std::string newText = text;
    // A size mismatch means the audio no longer reaches back to the segment's first tokens, so the
    // text is passed on as decoded. This happens to tokens from audio received before boosting was
    // configured.
    if (local.size() == segment.size()) {
        const auto output = impl.vocabularyBoosting->rescore(text, local, impl.vocabAudio);
        newText = (text.starts_with(" ") ? std::string(" ") : std::string()) + (output ? output->text : text);
    }
    impl.rescoredTranscript += newText;
    impl.vocabTimings.erase(impl.vocabTimings.begin(), impl.vocabTimings.begin() + static_cast<std::ptrdiff_t>(*cut));
    if (!impl.vocabTimings.empty()) {
        // The next segment keeps 1 s of audio before its first token. If that token starts at 14.5
        // s, keepFrom is 13.5 * 16000 = 216000 at 16 kHz, and everything before it goes.
        const auto keepFrom = static_cast<std::int64_t>(
            (impl.vocabTimings.front().startTime - Impl::vocabPreRollSeconds) * config.sampleRate);
        if (impl.vocabAudioGlobalStart < keepFrom)
            dropVocabAudio(impl, std::min<std::int64_t>(static_cast<std::int64_t>(impl.vocabAudio.size()),
                                                        keepFrom - impl.vocabAudioGlobalStart));
    } else {
        // Only a forced cut takes every token, so no audio is needed for a following segment.
        dropVocabAudio(impl, static_cast<std::int64_t>(impl.vocabAudio.size()));
    }
    // When the text is unchanged, it has only moved from the waiting tokens to the finished text,
    // and the transcript reads as before.
    if (newText != text && impl.partialCallback) impl.partialCallback(currentTranscript(impl));
}

StreamingUnifiedAsrManager::StreamingUnifiedAsrManager(std::optional<platform::ModelConfiguration> configuration,
                                                       UnifiedConfig config, UnifiedEncoderPrecision encoderPrecision,
                                                       UnifiedModelLoader loader)
    : impl_(std::make_unique<Impl>()) {
    impl_->loading = {true, config, encoderPrecision, configuration.value_or(UnifiedLoading::defaultConfiguration()),
                      UnifiedLoading::runtimeLoader(std::move(loader))};
    // Impl's windower is built before the configuration is known, so it has to be given it here;
    // later resets rebuild it from loading.config.
    impl_->windower.config = config;
}

// Defined here because unique_ptr needs the complete Impl type to delete it.
StreamingUnifiedAsrManager::~StreamingUnifiedAsrManager() = default;

const UnifiedConfig& StreamingUnifiedAsrManager::config() const { return impl_->loading.config; }
UnifiedEncoderPrecision StreamingUnifiedAsrManager::encoderPrecision() const { return impl_->loading.precision; }

void StreamingUnifiedAsrManager::loadModels(const std::filesystem::path& folder) {
    std::lock_guard operation(impl_->operation);
    impl_->loading.loadFolder(impl_->models, folder, impl_->logger);
}

void StreamingUnifiedAsrManager::loadModels(const std::optional<std::filesystem::path>& directory,
                                            const std::optional<platform::ModelConfiguration>& configuration,
                                            const DownloadProgressHandler& progressHandler) {
    std::lock_guard operation(impl_->operation);
    impl_->loading.loadThroughHub(impl_->models, directory, configuration, progressHandler, impl_->logger);
}

void StreamingUnifiedAsrManager::loadModels() { loadModels(std::nullopt, std::nullopt, {}); }

void StreamingUnifiedAsrManager::configureVocabularyBoosting(const CustomVocabularyContext& vocabulary,
                                                             const CtcModels& ctcModels,
                                                             const std::optional<VocabularyRescorer::Config>& config) {
    std::lock_guard operation(impl_->operation);
    // Built before any state changes, so if this throws, the current session and its buffers stay
    // as they were.
    auto session = unifiedBoostingSession(vocabulary, ctcModels, config, impl_->logger);
    auto& impl = *impl_;
    impl.vocabularyBoosting = std::move(session);
    impl.vocabAudio.clear();
    // The segment audio starts empty at the end of what has been received. Earlier audio is not
    // copied in, so tokens found in it later pass through without rescoring.
    impl.vocabAudioGlobalStart = impl.samplesGlobalStart + static_cast<std::int64_t>(impl.samples.size());
    // Text decoded before the vocabulary was there is final and never rescored.
    impl.rescoredTranscript += impl.transcriptCache;
    impl.transcriptCache.clear();
}

std::string StreamingUnifiedAsrManager::displayName() const {
    return "Parakeet Unified 0.6B (" + std::to_string(impl_->loading.config.latencyMs()) + "ms)";
}

namespace {

// The samples are stored twice with boosting because the two buffers are trimmed at different
// times: one after each window, the other after each segment.
void appendConverted(Impl& impl) {
    const auto& converted = impl.converted;
    impl.samples.insert(impl.samples.end(), converted.begin(), converted.end());
    if (impl.vocabularyBoosting) impl.vocabAudio.insert(impl.vocabAudio.end(), converted.begin(), converted.end());
}

}  // namespace

// Only converts and stores, so it works before the models are loaded. The scratch buffer is
// cleared first because push appends to it.
void StreamingUnifiedAsrManager::appendAudio(const platform::PcmBlock& buffer) {
    std::lock_guard operation(impl_->operation);
    impl_->converted.clear();
    impl_->intake.push(buffer, impl_->converted);
    appendConverted(*impl_);
}

// Decodes the windows that are ready and leaves the remainder buffered for a later call or for
// finish().
void StreamingUnifiedAsrManager::processBufferedAudio() {
    std::lock_guard operation(impl_->operation);
    requireModels(*impl_);
    runWindows(*impl_, false);
}

std::string StreamingUnifiedAsrManager::finish() {
    std::lock_guard operation(impl_->operation);
    // Checked separately because requireModels() does not look at the tokenizer, without which
    // every decoded token would be skipped.
    if (!impl_->models.tokenizer) throw ASRError::notInitialized();
    requireModels(*impl_);
    // What the resampler still holds is the stream's last audio.
    impl_->converted.clear();
    impl_->intake.finish(impl_->converted);
    appendConverted(*impl_);
    // Must follow the flush above, or the final windows would miss the end of the audio. The
    // stream's state is kept afterwards, so call reset() before starting another one.
    runWindows(*impl_, true);
    return ParakeetUnifiedInternals::currentTranscript(*impl_);
}

void StreamingUnifiedAsrManager::reset() {
    std::lock_guard operation(impl_->operation);
    resetLocked(*impl_);
}

// The models are released even if the reset throws. Until they are loaded again,
// processBufferedAudio() and finish() throw notInitialized.
void StreamingUnifiedAsrManager::cleanup() noexcept {
    std::lock_guard operation(impl_->operation);
    try {
        resetLocked(*impl_);
    } catch (...) {  // nothing of a reset matters once the models go
    }
    impl_->models = UnifiedModels{};
    impl_->window = {};
    impl_->logger.info("StreamingUnifiedAsrManager resources cleaned up");
}

void StreamingUnifiedAsrManager::setPartialTranscriptCallback(std::function<void(const std::string&)> callback) {
    std::lock_guard operation(impl_->operation);
    impl_->partialCallback = std::move(callback);
}

std::string StreamingUnifiedAsrManager::getPartialTranscript() const {
    std::lock_guard operation(impl_->operation);
    return ParakeetUnifiedInternals::currentTranscript(*impl_);
}

// Hands out each timing once. The list is shared with consumeWordTimings(), so whichever is called
// first takes the timings. They hold the tokens as decoded, without vocabulary corrections.
std::vector<TokenTiming> StreamingUnifiedAsrManager::consumeTokenTimings() {
    std::lock_guard operation(impl_->operation);
    return std::exchange(impl_->pendingTokenTimings, {});
}

// Words are built only from the timings pending now, so a word whose last tokens are decoded after
// this call is split between two results.
std::vector<WordTiming> StreamingUnifiedAsrManager::consumeWordTimings() {
    std::lock_guard operation(impl_->operation);
    return buildWordTimings(std::exchange(impl_->pendingTokenTimings, {}));
}

}  // namespace DuzudAdeve
