/*
 * Takes in audio, cuts it into fixed chunks, has them decoded, and hands out the transcript with
 * token timings. Blocks pass through a resampler into audioBuffer; process() decodes the whole
 * chunks waiting there, tokens pile up in the shared lists, and finish() pads the remainder,
 * decodes it and turns the list into text. The operation lock serialises the calls that use the
 * models, while buffer and state are held briefly for the pending samples and the results. Audio
 * can thus be appended and partial text read while a chunk is being decoded. reset() begins a new
 * stream; after cleanup() processing calls throw.
 */
#include "DuzudAdeve/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.h"

#include <cstdlib>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronMultilingual/NemotronMultilingualFamily.h"
#include "DuzudAdeve/ASR/EncoderCacheManager.h"
#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/ASR/NemotronMultilingual/StreamingNemotronMultilingualAsrManagerInternals.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using MultilingualInternals = StreamingNemotronMultilingualAsrManagerInternals;
using MultilingualImpl = StreamingNemotronMultilingualAsrManagerInternals::Impl;
using platform::ArrayDataType;
using platform::MultiArray;

// Read once per process, on first use.
float multilingualProcessVadRmsThreshold() {
    static const float threshold = MultilingualInternals::parseVadRmsThreshold(std::getenv("DUZUDADEVE_VAD_RMS_THRESHOLD"));
    return threshold;
}

float multilingualProcessRescueRmsThreshold() {
    // A static local, so later changes of the environment variable have no effect on managers
    // created afterwards.
    static const float threshold =
        MultilingualInternals::parseRescueRmsThreshold(std::getenv("DUZUDADEVE_RESCUE_RMS_THRESHOLD"));
    return threshold;
}

bool multilingualProcessBlankRescueEnabled() {
    static const bool enabled = MultilingualInternals::parseBlankRescueEnabled(std::getenv("DUZUDADEVE_DISABLE_BLANK_RESCUE"));
    return enabled;
}

std::int64_t multilingualProcessVadHangoverChunks() {
    static const std::int64_t chunks = MultilingualInternals::parseVadHangoverChunks(std::getenv("DUZUDADEVE_VAD_HANGOVER_CHUNKS"));
    return chunks;
}

}  // namespace

// Accepts numbers strictly between 0 and 1: "0.01" gives 0.01, while "1", "-0.5" or text that is
// no number gives 0. The test is written as a negation so that not-a-number is turned down too.
float StreamingNemotronMultilingualAsrManagerInternals::parseVadRmsThreshold(const char* value) {
    if (!value) return 0;
    const auto parsed = TextValue::parseFloat(value);
    if (!parsed || !(*parsed > 0.0f && *parsed < 1.0f)) return 0;
    return *parsed;
}

std::int64_t StreamingNemotronMultilingualAsrManagerInternals::parseVadHangoverChunks(const char* value) {
    if (!value) return 2;
    const auto parsed = TextValue::parseInteger(value);
    // The smallest accepted value is 1, so "0" falls back to 2, just like an unset variable.
    if (!parsed || *parsed < 1) return 2;
    return *parsed;
}

// Reads the environment on each call, unlike the thresholds above, which are fixed at first use.
// Values other than 0, false and no leave it on.
bool StreamingNemotronMultilingualAsrManagerInternals::smartSpeculativeEnabled() {
    const char* value = std::getenv("DUZUDADEVE_ENABLE_SMART_SPECULATIVE");
    if (!value) return true;
    std::string lowered(value);
    // The cast matters: tolower is undefined for negative values other than EOF, which a plain
    // char above 127 can have.
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered != "0" && lowered != "false" && lowered != "no";
}

StreamingNemotronMultilingualAsrManager::Impl::Impl(NemotronMultilingualStreamOptions options)
    : logger(MultilingualInternals::makeLogger(options.logSink)),
      loader(options.loader ? std::move(options.loader) : NemotronMultilingualModels::ModelLoader(&platform::loadModel)),
      mlConfiguration(options.modelConfiguration.value_or(
          MLModelConfigurationUtils::defaultConfiguration(platform::ComputeUnits::cpuAndNeuralEngine))),
      vadRmsThreshold(multilingualProcessVadRmsThreshold()),
      vadHangoverChunks(multilingualProcessVadHangoverChunks()),
      vocabularyTerms(std::move(options.customVocabulary)),
      rescueRmsThreshold(multilingualProcessRescueRmsThreshold()),
      blankRescueEnabled(multilingualProcessBlankRescueEnabled()) {
    // The blank id is the decoder's starting token, as in resetStatesForRescue, so the first
    // stream begins like one after a reset.
    lastToken = static_cast<std::int32_t>(config.blankIdx);
    currentPromptId = static_cast<std::int32_t>(config.defaultPromptId);
}

StreamingNemotronMultilingualAsrManager::StreamingNemotronMultilingualAsrManager(NemotronMultilingualStreamOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

StreamingNemotronMultilingualAsrManager::~StreamingNemotronMultilingualAsrManager() = default;

std::unique_ptr<StreamingNemotronMultilingualAsrManager> makeNemotronMultilingualFamily(
    const NemotronMultilingualFamilyOptions& options) {
    return std::make_unique<StreamingNemotronMultilingualAsrManager>(options.options);
}

AppLogger StreamingNemotronMultilingualAsrManagerInternals::makeLogger(const AppLogger::Sink& sink) {
    AppLogger logger("NemotronMultilingualStreaming");
    return sink ? logger.withSink(sink) : logger;
}

// Does not look at the tokenizer; finishWithTokenTimings checks that separately because it has to
// produce text.
bool StreamingNemotronMultilingualAsrManagerInternals::ready(const MultilingualImpl& impl) {
    return impl.melExtractor && impl.models.encoder && impl.models.hasDecodePath();
}

namespace {

// Under `buffer`: what the stream's resampler gave, onto the pending samples.
void appendConvertedLocked(MultilingualImpl& impl) {
    // converted is scratch space under the same lock. It is emptied here so that samples are not
    // appended twice.
    impl.audioBuffer.insert(impl.audioBuffer.end(), impl.converted.begin(), impl.converted.end());
    impl.converted.clear();
}

}  // namespace

// Takes the buffer lock alone and decodes nothing, so it can run beside a decode. The samples wait
// for the next process or finish call.
void StreamingNemotronMultilingualAsrManager::appendAudio(const platform::PcmBlock& buffer) {
    std::lock_guard guard(impl_->buffer);
    impl_->converted.clear();
    impl_->intake.push(buffer, impl_->converted);
    appendConvertedLocked(*impl_);
}

std::string StreamingNemotronMultilingualAsrManager::process(const platform::PcmBlock& buffer) {
    {
        std::lock_guard operation(impl_->operation);
        // Checked before the audio is queued, so a call that throws here leaves no samples behind.
        // The lock is given up again because the overload called below takes it itself.
        if (!MultilingualInternals::ready(*impl_)) throw ASRError::notInitialized();
    }
    appendAudio(buffer);
    // The empty span adds no samples; the call is there to decode the chunks that are now
    // complete.
    return process(std::span<const float>());
}

std::string StreamingNemotronMultilingualAsrManager::process(std::span<const float> samples) {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    if (!MultilingualInternals::ready(impl)) throw ASRError::notInitialized();
    {
        // At 16 kHz already: what the resampler holds of earlier blocks comes first.
        std::lock_guard guard(impl.buffer);
        impl.converted.clear();
        impl.intake.push(samples, std::nullopt, impl.converted);
        appendConvertedLocked(impl);
    }
    MultilingualInternals::processBufferedChunks(impl);
    // The result is always empty. Text reaches the caller through the partial callback,
    // getPartialTranscript or finish.
    return "";
}

// Expects the caller to hold the operation lock. The buffer lock is held just to copy samples out
// and later to move the offset, not while decoding, so appendAudio is not blocked for the length
// of a chunk.
void StreamingNemotronMultilingualAsrManagerInternals::processBufferedChunks(MultilingualImpl& impl) {
    const auto chunk = static_cast<std::size_t>(impl.config.chunkSamples());
    std::vector<float> samples(chunk);
    std::vector<float> next(chunk);
    while (true) {
        bool hasNext = false;
        {
            std::lock_guard guard(impl.buffer);
            // Samples before the offset are decoded already and merely not yet erased.
            const std::size_t pending = impl.audioBuffer.size() - impl.audioBufferOffset;
            if (pending < chunk) return;
            const auto at = impl.audioBuffer.begin() + static_cast<std::ptrdiff_t>(impl.audioBufferOffset);
            std::copy_n(at, chunk, samples.begin());
            // The following chunk is passed along as look-ahead and not consumed. With a chunk of
            // 8960 and 20000 samples pending, the first round has a next chunk, the second (11040
            // left) has none, and the third (2080 left) returns.
            hasNext = pending >= 2 * chunk;
            if (hasNext) std::copy_n(at + static_cast<std::ptrdiff_t>(chunk), chunk, next.begin());
        }
        // The offset moves after the decode, so a chunk whose decode throws is still pending for
        // the next call. Once it has moved, an error in the second pass does not bring the chunk
        // back.
        processTrackedChunk(impl, samples, hasNext ? &next : nullptr, [&impl, chunk] {
            std::lock_guard guard(impl.buffer);
            impl.audioBufferOffset += chunk;
            // The decoded prefix goes only once it exceeds 16 chunks: one removal per 16 chunks fed live.
            if (impl.audioBufferOffset > 16 * chunk) {
                impl.audioBuffer.erase(impl.audioBuffer.begin(),
                                       impl.audioBuffer.begin() + static_cast<std::ptrdiff_t>(impl.audioBufferOffset));
                impl.audioBufferOffset = 0;
            }
        });
    }
}

std::string StreamingNemotronMultilingualAsrManager::finish() { return finishWithTokenTimings().text; }

// Flushes in a fixed order: resampler, whole chunks, padded remainder, open rescue span, and then
// text. Each step can add tokens or samples that the next one needs.
StreamingNemotronMultilingualAsrManager::FinishResult StreamingNemotronMultilingualAsrManager::finishWithTokenTimings() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    {
        std::lock_guard state(impl.state);
        // Holding a shared pointer lets the tokenizer be used below without going back to impl for
        // it.
        tokenizer = impl.tokenizer;
    }
    if (!MultilingualInternals::ready(impl) || !tokenizer) throw ASRError::notInitialized();
    {
        // What the resampler holds back is the stream's last audio.
        std::lock_guard guard(impl.buffer);
        impl.converted.clear();
        impl.intake.finish(impl.converted);
        appendConvertedLocked(impl);
    }
    // Every whole chunk first: audio appended without a process call may hold several.
    MultilingualInternals::processBufferedChunks(impl);
    const auto chunk = static_cast<std::size_t>(impl.config.chunkSamples());
    std::vector<float> rest;
    {
        std::lock_guard guard(impl.buffer);
        const std::size_t pending = impl.audioBuffer.size() - impl.audioBufferOffset;
        if (pending > 0) {
            // Zeros fill the remainder up to one chunk: 2080 pending samples of 8960 get 6880
            // more. Nothing pending leaves rest empty, and no chunk of pure silence is decoded.
            impl.audioBuffer.resize(impl.audioBuffer.size() + (chunk - pending), 0.0f);
            rest.assign(impl.audioBuffer.begin() + static_cast<std::ptrdiff_t>(impl.audioBufferOffset),
                        impl.audioBuffer.end());
        }
    }
    if (!rest.empty()) {
        MultilingualInternals::processTrackedChunk(impl, rest, nullptr, [&impl] {
            std::lock_guard guard(impl.buffer);
            impl.audioBuffer.clear();
            impl.audioBufferOffset = 0;
        });
    }
    // Speech that runs to the end of the stream may not have met the two quiet windows that close
    // a span, so it is closed by hand. This has to happen before the state lock is taken, since
    // closing takes that lock itself, and before decode, so that recovered tokens reach the text.
    if (MultilingualInternals::rescueTracking(impl) && impl.rescueSpanOpen) MultilingualInternals::closeSpanAndMaybeRescue(impl);
    std::lock_guard state(impl.state);
    const auto decoded = tokenizer->decode(impl.accumulatedTokenIds);
    // The first language found stays: one set by a partial transcript or a forced prefix is not
    // replaced here.
    if (!impl.firstDetectedLanguage) impl.firstDetectedLanguage = decoded.detectedLanguage;
    impl.lastFinishTokenCount = static_cast<std::int64_t>(impl.accumulatedTokenIds.size());
    impl.lastFinishDetectedLanguage = impl.firstDetectedLanguage;
    // Counted since the last reset, because finish does not set processedChunks back.
    impl.lastFinishProcessedChunks = impl.processedChunks;
    // Has to be copied before the lists are cleared below.
    impl.lastFinishTokenTimings = impl.accumulatedTokenTimings;
    // A second finish without new audio therefore does not repeat this text. Decoder state and
    // frame positions are kept; reset() is what clears those.
    impl.accumulatedTokenIds.clear();
    impl.accumulatedTokenTimings.clear();
    if (impl.vocabularyBias) impl.vocabularyBias->resetMatchState();
    std::string text = decoded.text;
    if (impl.appendTerminalPunctuation) text = MultilingualInternals::tidyTerminalPunctuation(text, impl.lastFinishDetectedLanguage);
    return {text, impl.lastFinishTokenTimings};
}

// Trims the ends, capitalises the first character and adds a full stop if no closing mark is
// there. " hello world " becomes "Hello world.", and "hello world?" becomes "Hello world?".
std::string StreamingNemotronMultilingualAsrManagerInternals::tidyTerminalPunctuation(
    const std::string& text, const std::optional<std::string>& language) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isSpace(text[begin])) ++begin;
    while (end > begin && isSpace(text[end - 1])) --end;
    // Text of nothing but white space goes back untouched, which also guarantees that clusters
    // below has a first and a last element.
    if (begin == end) return text;
    const std::string trimmed = text.substr(begin, end - begin);
    // Works on graphemes, not bytes, so a first letter made of several bytes or with a combining
    // accent is upper-cased as a whole.
    const auto clusters = platform::text::graphemes(trimmed);
    std::string result = platform::text::uppercased(clusters.front());
    for (std::size_t i = 1; i < clusters.size(); ++i) result += clusters[i];
    static const char* const terminals[] = {".", "!", "?", "\u3002", "\uFF01", "\uFF1F", "\u2026"};
    for (const char* terminal : terminals) {
        // Compares the entire last grapheme, so the multi-byte marks of the list match as well as
        // the ASCII ones.
        if (clusters.back() == terminal) return result;
    }
    // Prefix tests, so "zh-CN" counts as "zh". An unknown language gets the plain full stop.
    const bool fullStop = language && (language->starts_with("zh") || language->starts_with("ja"));
    return result + (fullStop ? "\u3002" : ".");
}

// Takes the state lock alone, so it can answer between the steps of a running decode. The text is
// raw: terminal punctuation is added by finish and not here.
std::string StreamingNemotronMultilingualAsrManager::getPartialTranscript() {
    std::lock_guard state(impl_->state);
    if (!impl_->tokenizer) return "";
    const auto decoded = impl_->tokenizer->decode(impl_->accumulatedTokenIds);
    // Not a pure read: the first language seen is stored and later used by finish and status.
    if (!impl_->firstDetectedLanguage) impl_->firstDetectedLanguage = decoded.detectedLanguage;
    return decoded.text;
}

// Returns a copy. After finish it is empty, as the timings have moved into the finish result.
std::vector<TokenTiming> StreamingNemotronMultilingualAsrManager::getTokenTimings() const {
    std::lock_guard state(impl_->state);
    return impl_->accumulatedTokenTimings;
}

void StreamingNemotronMultilingualAsrManager::setPartialCallback(std::function<void(const std::string&)> callback) {
    std::lock_guard state(impl_->state);
    impl_->partialCallback = std::move(callback);
}

void StreamingNemotronMultilingualAsrManager::setAppendTerminalPunctuation(bool enabled) {
    std::lock_guard state(impl_->state);
    impl_->appendTerminalPunctuation = enabled;
}

// Clears pending audio, results and decoder state under one operation lock, so no chunk is decoded
// between the steps. Errors of the two model steps are logged and not passed on.
void StreamingNemotronMultilingualAsrManager::reset() {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    {
        std::lock_guard guard(impl.buffer);
        impl.audioBuffer.clear();
        impl.audioBufferOffset = 0;
        impl.intake.reset();
    }
    {
        std::lock_guard state(impl.state);
        impl.accumulatedTokenIds.clear();
        impl.accumulatedTokenTimings.clear();
        impl.lastFinishTokenTimings.clear();
        impl.processedChunks = 0;
        // Must come before the forced prefix below, which fills the language in again when it
        // succeeds.
        impl.firstDetectedLanguage.reset();
    }
    impl.absoluteFrameBase = 0;
    if (impl.vocabularyBias) impl.vocabularyBias->resetMatchState();
    try {
        // Must run before the prefix is applied: it replaces the decoder state that the prefix is
        // written into.
        MultilingualInternals::resetStates(impl);
    } catch (const std::exception& error) {
        impl.logger.error(std::string("Failed to reset states: ") + error.what());
    }
    if (impl.useForcedPrefix) {
        try {
            MultilingualInternals::applyForcedPrefixIfNeeded(impl);
        } catch (const std::exception& error) {
            impl.logger.error(std::string("Forced prefix seeding failed: ") + error.what());
        }
    }
}

// The full reset for a new stream. The second pass uses the first half alone, because the other
// half would wipe the tracking it is part of.
void StreamingNemotronMultilingualAsrManagerInternals::resetStates(MultilingualImpl& impl) {
    resetStatesForRescue(impl);
    resetRescueState(impl);
}

void StreamingNemotronMultilingualAsrManager::cleanup() noexcept {
    // reset() takes and releases the operation lock itself, so it is called before the lock is
    // taken here.
    reset();
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    impl.melExtractor.reset();
    impl.prefetchMelExtractor.reset();
    // With the encoder and the mel extractor gone, ready() is false and both process and finish
    // throw notInitialized.
    impl.models.encoder.reset();
    impl.models.decoder.reset();
    impl.models.joint.reset();
    {
        // The tokenizer needs this lock because getPartialTranscript reads it without the
        // operation lock; after this it returns empty text.
        std::lock_guard state(impl.state);
        impl.tokenizer.reset();
    }
    impl.cacheChannel.reset();
    impl.cacheTime.reset();
    impl.cacheLen.reset();
    impl.melCache.reset();
    impl.hState.reset();
    impl.cState.reset();
    impl.logger.info("StreamingNemotronMultilingualAsrManager resources cleaned up");
}

void StreamingNemotronMultilingualAsrManager::setLanguage(const std::optional<std::string>& language) {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    const std::int64_t id = impl.config.promptId(language);
    impl.currentPromptId = static_cast<std::int32_t>(id);
    impl.currentLanguageCode = language;
    impl.logger.info("Prompt id set to " + std::to_string(id) + " for language " + language.value_or("auto"));
    // With the prefix on, a language change seeds the decoder at once, in mid-stream too. Passing
    // no language does not undo an earlier seed, since the call below then returns early.
    if (!impl.useForcedPrefix) return;
    try {
        MultilingualInternals::applyForcedPrefixIfNeeded(impl);
    } catch (const std::exception& error) {
        impl.logger.error(std::string("Forced prefix seeding failed: ") + error.what());
    }
}

void StreamingNemotronMultilingualAsrManager::setForcedPrefix(bool enabled) {
    std::lock_guard operation(impl_->operation);
    auto& impl = *impl_;
    impl.useForcedPrefix = enabled;
    impl.logger.info(std::string("Forced prefix ") + (enabled ? "enabled" : "disabled"));
    // Switching off stops later seeding; a seed already in the decoder state remains until that
    // state is replaced.
    if (!enabled) return;
    try {
        MultilingualInternals::applyForcedPrefixIfNeeded(impl);
    } catch (const std::exception& error) {
        impl.logger.error(std::string("Forced prefix seeding failed: ") + error.what());
    }
}

void StreamingNemotronMultilingualAsrManager::setPromptId(std::int64_t promptId) {
    // Checked before the narrowing cast, which would otherwise wrap: 4294967297 would become 1.
    if (promptId < INT32_MIN || promptId > INT32_MAX) {
        throw ASRError::invalidConfiguration("promptId " + std::to_string(promptId) + " is outside the 32-bit range");
    }
    std::lock_guard operation(impl_->operation);
    // Leaves currentLanguageCode alone, so a forced prefix keeps following the last setLanguage
    // call.
    impl_->currentPromptId = static_cast<std::int32_t>(promptId);
}

// Runs the language's tag token through the decoder once, as if it had just been emitted, and
// keeps the resulting state. Called with the operation lock held. If a precondition or the tag is
// missing it returns and leaves the state as it was.
void StreamingNemotronMultilingualAsrManagerInternals::applyForcedPrefixIfNeeded(MultilingualImpl& impl) {
    std::shared_ptr<const NemotronMultilingualTokenizer> tokenizer;
    {
        std::lock_guard state(impl.state);
        tokenizer = impl.tokenizer;
    }
    if (!impl.useForcedPrefix || !impl.currentLanguageCode || !tokenizer || !impl.models.decoder || !impl.hState ||
        !impl.cState) {
        return;
    }
    const std::string code = *impl.currentLanguageCode;
    const auto tag = tokenizer->langTagTokenId(code);
    if (!tag) {
        impl.logger.info("Forced prefix: no lang-tag token for " + code + "; skipping seed");
        return;
    }
    const auto token = MultiArray::of<std::int32_t>({1, 1}, {static_cast<std::int32_t>(*tag)});
    const auto length = MultiArray::of<std::int32_t>({1}, {1});
    // Starts from the current decoder state, which is zero after a reset but carries the earlier
    // context when the language changes in mid-stream.
    const platform::DictionaryFeatureProvider input(
        {{"token", token}, {"token_length", length}, {"h_in", *impl.hState}, {"c_in", *impl.cState}});
    // token: int32 [1, 1] = the tag; token_length: int32 [1] = 1; h_in, c_in: float32 [layers, 1, hidden]
    // -> h_out, c_out: float32 [layers, 1, hidden] (decoder_out is not used).
    const auto output = impl.models.decoder->prediction(input);
    const auto h = output.featureValue("h_out");
    const auto c = output.featureValue("c_out");
    // Both outputs are checked before either is stored, so the decoder never ends up with one new
    // and one old half.
    if (!h || !c) {
        impl.logger.warning("Forced prefix: decoder did not return h_out/c_out; skipping");
        return;
    }
    impl.hState = *h;
    impl.cState = *c;
    // Goes with the new state: the next decoding step is to follow the tag and not the token
    // before it.
    impl.lastToken = static_cast<std::int32_t>(*tag);
    {
        std::lock_guard state(impl.state);
        // Set ahead of any decoded text, so the forced language also picks the full stop in
        // finish, unless a language was found earlier.
        if (!impl.firstDetectedLanguage) impl.firstDetectedLanguage = code;
    }
    impl.logger.info("Forced prefix: seeded decoder with lang-tag token id " + std::to_string(*tag) + " for " + code);
}

// Waits for a running process or finish call to end, unlike getPartialTranscript. Taking operation
// before state is the same order as in the other methods, which keeps the two locks from blocking
// each other.
NemotronMultilingualStreamStatus StreamingNemotronMultilingualAsrManager::status() const {
    std::lock_guard operation(impl_->operation);
    const auto& impl = *impl_;
    std::lock_guard state(impl.state);
    NemotronMultilingualStreamStatus status;
    status.config = impl.config;
    status.mlConfiguration = impl.mlConfiguration;
    status.promptId = impl.currentPromptId;
    status.forcedPrefixEnabled = impl.useForcedPrefix;
    status.appendTerminalPunctuation = impl.appendTerminalPunctuation;
    status.detectedLanguage = impl.firstDetectedLanguage;
    status.lastFinishTokenCount = impl.lastFinishTokenCount;
    status.lastFinishDetectedLanguage = impl.lastFinishDetectedLanguage;
    status.lastFinishProcessedChunks = impl.lastFinishProcessedChunks;
    status.processedChunks = impl.processedChunks;
    status.chunkCount = impl.chunkCount;
    status.vadSkipCount = impl.vadSkipCount;
    status.prepNanos = impl.prepNanos;
    status.encNanos = impl.encNanos;
    status.decNanos = impl.decNanos;
    status.specWindowsTotal = impl.specWindowsTotal;
    status.specWindowsAllBlank = impl.specWindowsAllBlank;
    status.specWindowsHitNonBlank = impl.specWindowsHitNonBlank;
    // Spans that went to a second pass, counted before it runs. blankRescueCount rises only when
    // tokens were put in, so it is never the larger of the two.
    status.detectedBlankSpanCount = impl.detectedBlankSpanCount;
    status.blankRescueCount = impl.blankRescueCount;
    return status;
}

}  // namespace DuzudAdeve
