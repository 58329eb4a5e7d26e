// Decoding whole in-memory audio with a decoder state the caller carries between calls.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "AsrManagerSeams.h"
#include "AsrManagerWindow.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/TokenTimings.h"
#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerImpl.h"
#include "platform/audio/AudioFileInput.h"

namespace DuzudAdeve {

using parakeet::InferenceLengthPolicy;
using parakeet::InferenceResult;
using parakeet::WindowArguments;

namespace {

// Audio up to this length is decoded in one padded pass, and anything longer goes to the chunk
// processor. The progress session and the choice of decode path compare against this same value.
constexpr int windowSamples = ASRConstants::maxModelSamples;
constexpr int encoderFrameSamples = ASRConstants::samplesPerEncoderFrame;

// An empty string counts as blank too, because all_of holds on an empty range. The unsigned char
// parameter keeps bytes above 127 from reaching isspace as negative values, which it does not
// accept.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// The steady clock cannot jump when the system time is changed, so the measured span is never
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The file's length at the recogniser's rate, a fraction counting as a whole sample.
double estimatedSampleCount(const std::filesystem::path& url, int sampleRate) {
    const auto file = platform::AudioFileInput::open(url);
    // The cast makes this a floating-point ratio. For a 32000 Hz file of 5 frames and a target
    // rate of 16000 Hz it is 0.5, so 2.5 samples round up to 3.
    return std::ceil(static_cast<double>(sampleRate) / file->sampleRate() * static_cast<double>(file->length()));
}

}  // namespace

// Runs the work and returns its result or rethrows its exception unchanged. Only long runs touch
// the emitter: the session opens before the work starts, and it is finished before the result is
// returned or failed before the exception goes on.
ASRResult AsrManager::Impl::withProgressSession(bool isLong, const std::function<ASRResult()>& work) {
    if (isLong) progressEmitter.ensureSession();
    try {
        ASRResult result = work();
        if (isLong) progressEmitter.finishSession();
        return result;
    } catch (...) {
        if (isLong) progressEmitter.failSession(std::current_exception());
        throw;
    }
}

ASRResult AsrManager::transcribe(std::span<const float> samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    // The strict comparison matches the one in transcribeWithState, so audio of exactly one window
    // opens no session and a session is open whenever that method takes the chunked path. Change
    // both tests together.
    return impl_->withProgressSession(samples.size() > static_cast<size_t>(windowSamples),
                               [&] { return impl_->transcribeWithState(samples, decoderState, language, stop); });
}

ASRResult AsrManager::transcribe(const platform::PcmBlock& buffer, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    // The vector must live until the call below returns, because the span passed on only borrows
    // it.
    const std::vector<float> samples = impl_->audioConverter.resampleBuffer(buffer);
    return transcribe(std::span<const float>(samples), decoderState, language, stop);
}

ASRResult AsrManager::transcribe(const std::filesystem::path& url, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    // The file is opened for the estimate only when streaming is enabled. A length exactly at the
    // threshold still takes the in-memory path below.
    if (config.streamingEnabled && estimatedSampleCount(url, config.sampleRate) > config.streamingThreshold)
        return impl_->transcribeDiskBacked(url, decoderState, language, stop);
    const std::vector<float> samples = impl_->audioConverter.resampleAudioFile(url);
    return transcribe(std::span<const float>(samples), decoderState, language, stop);
}

// The caller's decoder state is neither read nor changed on this path. Even a file that would fit
// one window goes through processChunks here; its length decides only whether a progress session
// is opened.
ASRResult AsrManager::Impl::transcribeDiskBacked(const std::filesystem::path& url, TdtDecoderState& /*decoderState*/,
                                           std::optional<Language> language, std::stop_token stop) {
    if (!owner.isAvailable()) throw ASRError::notInitialized();
    const auto start = std::chrono::steady_clock::now();
    const DiskBackedAudioSampleSource source =
        AudioSourceFactory().makeDiskBackedSource(url, owner.config.sampleRate, stop).source;
    const std::int64_t count = source.sampleCount();
    if (count < ASRConstants::minimumRequiredSamples(owner.config.sampleRate)) {
        // The try block below has not been entered yet, so this early exit has to clean the source
        // up itself.
        source.cleanup();
        throw ASRError::invalidAudioData();
    }
    // The source is needed until processChunks has returned, so cleanup comes after the work, once
    // on success and once on failure.
    try {
        ASRResult result =
            withProgressSession(count > windowSamples, [&] { return processChunks(source, start, language, stop); });
        source.cleanup();
        return result;
    } catch (...) {
        source.cleanup();
        throw;
    }
}

// Checks availability and the minimum length first, then either hands long audio to the chunk
// processor or decodes one padded window with the caller's state.
ASRResult AsrManager::Impl::transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState,
                                          std::optional<Language> language, std::stop_token stop) {
    if (!owner.isAvailable()) throw ASRError::notInitialized();
    if (static_cast<std::int64_t>(samples.size()) < ASRConstants::minimumRequiredSamples(owner.config.sampleRate))
        throw ASRError::invalidAudioData();
    const auto start = std::chrono::steady_clock::now();

    if (samples.size() > static_cast<size_t>(windowSamples)) {
        // The chunked path is not given decoderState, so the caller's state stays as it was. The
        // samples behind the span must remain valid until processChunks returns.
        const BorrowedAudioSampleSource source(samples);
        return processChunks(source, start, language, stop);
    }

    int actualLength = static_cast<int>(samples.size());
    // Rounds up to whole encoder frames. With frames of 1280 samples, 16000 samples become 13
    // frames, or 16640. If rounding would pass the window's end, the unrounded length is kept.
    const int aligned = (actualLength + encoderFrameSamples - 1) / encoderFrameSamples * encoderFrameSamples;
    if (aligned <= windowSamples) actualLength = aligned;
    // The buffer always has the full window size, with zeros after the audio. The copy fits
    // because longer input has already returned above, and originalLength tells the decoder where
    // the padding starts.
    std::vector<float> padded(windowSamples, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin());

    WindowArguments arguments;
    arguments.originalLength = actualLength;
    arguments.isLastChunk = true;
    arguments.language = language;
    const InferenceResult decoded = executeMLInferenceWithTimings(padded, arguments, decoderState, stop);

    const TdtHypothesis& hypothesis = decoded.hypothesis;
    ASRResult result;
    result.text = convertTokensToText(hypothesis.ySequence);
    result.confidence = DuzudAdeve::calculateConfidence(logger, static_cast<int>(hypothesis.ySequence.size()),
                                                        isBlank(result.text), hypothesis.tokenConfidences);
    // Uses the caller's sample count, not the aligned or padded one, so 24000 samples at 16000 Hz
    // report 1.5 s.
    result.duration = static_cast<double>(samples.size()) / owner.config.sampleRate;
    result.tokenTimings =
        DuzudAdeve::createTokenTimings(*sharedVocabulary(), hypothesis.ySequence, hypothesis.timestamps,
                                       hypothesis.tokenConfidences, hypothesis.tokenDurations);
    result.processingTime = secondsSince(start);
    return result;
}

// Decodes one streaming window, then removes what the stream already holds, first at the seam word
// and then by token sequence. The returned timestamps stay relative to the window, while the
// previous ones are global. The caller's previous tokens are not altered.
AsrManager::ChunkTranscription AsrManager::transcribeChunk(
    std::span<const float> samples, TdtDecoderState& decoderState, const std::vector<int>& previousTokens,
    const std::optional<std::vector<int>>& previousTokenTimestamps, int globalFrameOffset, bool isLastChunk,
    std::optional<Language> language, std::stop_token stop) {
    // Alignment is allowed only while nothing has been accepted yet. alignedLength is taken before
    // the zero padding below, so the padding is not counted as audio.
    auto [padded, alignedLength] = parakeet::frameAlignedAudio(samples, previousTokens.empty());
    if (padded.size() < static_cast<size_t>(windowSamples)) padded.resize(windowSamples, 0.0f);

    // With what the stream accepted and where, the window restarts from a fresh state shortly before
    // the last word and only emits what follows it.
    const bool hasContext = !previousTokens.empty() && previousTokenTimestamps.has_value();
    std::optional<std::size_t> trailingWordStart;
    // Falls back to the latest accepted frame when no trailing word start is found. The word start
    // is looked up only when tokens and timestamps have equal counts, since its index is used in
    // both.
    int referenceFrame = 0;
    if (previousTokenTimestamps) {
        const std::vector<int>& timestamps = *previousTokenTimestamps;
        if (!timestamps.empty()) referenceFrame = *std::max_element(timestamps.begin(), timestamps.end());
        if (timestamps.size() == previousTokens.size()) {
            trailingWordStart = parakeet::trailingWordStartIndex(impl_->piecesOf(previousTokens));
            if (trailingWordStart) referenceFrame = timestamps[*trailingWordStart];
        }
    }
    WindowArguments arguments;
    arguments.originalLength = alignedLength;
    arguments.isLastChunk = isLastChunk;
    arguments.language = language;
    if (hasContext) {
        // Converts the global reference to a window frame, 5 frames early. Reference 300 with
        // offset 250 gives 45; reference 252 would give -3 and is clamped to 0.
        arguments.emitTokensAfterGlobalFrame = std::max(0, referenceFrame - globalFrameOffset - 5);
        arguments.initialTimeIndexOverride = 0;
        // This overwrites the caller's state, so nothing carried over from the previous window
        // influences the decode. Without context, the state passed in is continued instead.
        decoderState = TdtDecoderState::make(decoderLayerCount());
    }
    const InferenceResult decoded = impl_->executeMLInferenceWithTimings(padded, arguments, decoderState, stop);
    const TdtHypothesis& hypothesis = decoded.hypothesis;

    ChunkTranscription chunk{hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                             decoded.encoderSequenceLength, 0};
    // Removes the same leading entries from all three lists so that they stay parallel. Timestamps
    // and confidences may be shorter than the tokens, hence the clamping.
    const auto dropFront = [&chunk](std::size_t count) {
        chunk.tokens.erase(chunk.tokens.begin(), chunk.tokens.begin() + static_cast<std::ptrdiff_t>(count));
        chunk.timestamps.erase(
            chunk.timestamps.begin(),
            chunk.timestamps.begin() + static_cast<std::ptrdiff_t>(std::min(count, chunk.timestamps.size())));
        chunk.confidences.erase(
            chunk.confidences.begin(),
            chunk.confidences.begin() + static_cast<std::ptrdiff_t>(std::min(count, chunk.confidences.size())));
    };
    // Rebuilt on each call, so a call made after dropFront describes only the tokens that are
    // left.
    const auto globalTimestamps = [&] {
        std::vector<int> global = chunk.timestamps;
        for (int& frame : global) frame += globalFrameOffset;
        return global;
    };

    std::vector<int> previous = previousTokens;
    std::optional<std::vector<int>> previousTimestamps = previousTokenTimestamps;
    if (hasContext && trailingWordStart) {
        const std::size_t k = *trailingWordStart;
        const parakeet::SeamReconciliation seam = parakeet::reconcileFinalWindowSeam(
            previousTokens, *previousTokenTimestamps, k, chunk.tokens, globalTimestamps(), impl_->piecesOf(chunk.tokens),
            impl_->piecesOf(previousTokens), impl_->piecesOf(hypothesis.suppressedTokens), hypothesis.suppressedTimestamps, 5, 10);
        // Only a count is reported: the caller has to take that many tokens off the end of what it
        // accepted before appending this chunk.
        chunk.droppedPreviousTokens = seam.droppedPrevious;
        if (seam.droppedCurrent > 0) dropFront(static_cast<std::size_t>(seam.droppedCurrent));
        // The trailing word has been settled by the reconciliation, so the duplicate search
        // compares only with what precedes it. These are local copies, and k is at least 1, so
        // they do not become empty.
        previous.resize(k);
        previousTimestamps->resize(k);
        if (seam.droppedPrevious > 0 || seam.droppedCurrent > 0)
            impl_->logger.debug("Window seam: dropped " + std::to_string(seam.droppedPrevious) +
                         " trailing previous token(s), " + std::to_string(seam.droppedCurrent) +
                         " leading current token(s)");
    }
    if (!previous.empty() && !chunk.tokens.empty()) {
        // Frame positions are given for both sides or for neither. They are read after the seam
        // drop, so they line up with chunk.tokens.
        const std::optional<std::vector<int>> currentTimestamps =
            previousTimestamps ? std::optional(globalTimestamps()) : std::nullopt;
        const parakeet::DuplicateRemoval removal = parakeet::removeDuplicateTokenSequence(
            previous, chunk.tokens, 12, previousTimestamps, currentTimestamps,
            hasContext ? 10 : ASRConstants::duplicateFrameTolerance, punctuationTokenIds(),
            config.tdtConfig.boundarySearchFrames, impl_->logger);
        dropFront(static_cast<std::size_t>(removal.removedCount));
    }
    return chunk;
}

ASRResult AsrManager::Impl::processChunks(const AudioSampleSource& source, std::chrono::steady_clock::time_point start,
                                    std::optional<Language> language, std::stop_token stop) {
    // Never cut long audio down to one window: without the chunk processor, say so.
    if (!chunkProcessor)
        throw ASRError::processingFailed("Audio of " + std::to_string(source.sampleCount()) +
                                         " samples needs the long-audio chunk processor, which is not available");
    ChunkProcessorRequest request{source, source.sampleCount()};
    request.stopToken = stop;
    return chunkProcessor(
        request, owner, start, [this](double progress) { progressEmitter.report(progress); }, language);
}

}  // namespace DuzudAdeve
