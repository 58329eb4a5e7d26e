// Decoding whole in-memory audio with a decoder state the caller carries between calls.
#include <algorithm>
#include <cctype>

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"

namespace DuzudAdeve {

namespace {

// Both constants count samples, not frames or seconds, so they compare directly with span sizes.
constexpr int windowSamples = ASRConstants::maxModelSamples;
constexpr int frameSamples = ASRConstants::samplesPerEncoderFrame;

bool isBlank(const std::string& text) {
    // An empty text counts as blank, since all_of is true on an empty range. The lambda takes
    // unsigned char because std::isspace is undefined for negative char values, which UTF-8 bytes
    // can be.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Wraps transcribeWithState in a progress session when the audio exceeds one window, the case in
// which transcribeLongAudio reports progress. An opened session ends in finishSession or, on any
// exception, failSession.
ASRResult AsrManager::transcribe(std::span<const float> samples, TdtDecoderState& decoderState,
                                 std::optional<Language> language, std::stop_token stop) {
    // Strictly greater: audio of exactly one window is decoded in a single pass.
    // transcribeWithState makes the same comparison, and the two must stay in step or progress
    // would be reported without a session.
    const bool isLong = samples.size() > static_cast<size_t>(windowSamples);
    if (isLong) progressEmitter_.ensureSession();
    try {
        ASRResult result = transcribeWithState(samples, decoderState, language, stop);
        if (isLong) progressEmitter_.finishSession();
        return result;
    } catch (...) {
        // The session is given the same exception that the caller then gets from the rethrow.
        if (isLong) progressEmitter_.failSession(std::current_exception());
        throw;
    }
}

ASRResult AsrManager::transcribeWithState(std::span<const float> samples, TdtDecoderState& decoderState,
                                          std::optional<Language> language, std::stop_token stop) {
    if (!isAvailable()) throw ASRError::notInitialized();
    // Audio under 0.3 seconds is rejected; at a sample rate of 16000 that means fewer than 4800
    // samples.
    const auto minimum = static_cast<size_t>(static_cast<double>(config.sampleRate) * 0.3);
    if (samples.size() < minimum) throw ASRError::invalidAudioData();
    const auto start = std::chrono::steady_clock::now();

    if (samples.size() > static_cast<size_t>(windowSamples)) return transcribeLongAudio(samples, start, language);

    int actualLength = static_cast<int>(samples.size());
    // Rounds up to a whole number of encoder frames. With frames of 1280 samples, 5000 becomes
    // (5000 + 1279) / 1280 * 1280 = 5120.
    const int aligned = (actualLength + frameSamples - 1) / frameSamples * frameSamples;
    // If rounding up would pass the end of the window, the unrounded count is kept.
    if (aligned <= windowSamples) actualLength = aligned;
    // The buffer is a full window whatever the input length, with silence after the samples. The
    // copy cannot overrun it, because longer audio has already returned above.
    std::vector<float> padded(windowSamples, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin());

    WindowArguments arguments;
    arguments.originalLength = actualLength;
    arguments.isLastChunk = true;
    arguments.language = language;
    // Must come before runInference, which takes decoderState by non-const reference. Without a
    // snapshot, the first decode stands as it is.
    const auto snapshot = recoverySnapshot(padded, actualLength, decoderState);
    InferenceResult decoded = runInference(padded, arguments, InferenceLengthPolicy::actual(), decoderState, stop);
    if (snapshot)
        decoded = recoverEmptyDecode(padded, arguments, decoderState, std::move(decoded), *snapshot, actualLength, stop);

    const TdtHypothesis& hypothesis = decoded.hypothesis;
    ASRResult result;
    result.text = convertTokensToText(hypothesis.ySequence);
    result.confidence = calculateConfidence(static_cast<int>(hypothesis.ySequence.size()), isBlank(result.text),
                                            hypothesis.tokenConfidences);
    // Uses the caller's sample count, not the aligned one: 5000 samples at 16000 per second give
    // 0.3125 s.
    result.duration = static_cast<double>(samples.size()) / config.sampleRate;
    result.tokenTimings = createTokenTimings(hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
                                             hypothesis.tokenDurations);
    result.processingTime = secondsSince(start);
    return result;
}

ASRResult AsrManager::transcribeLongAudio(std::span<const float> samples, std::chrono::steady_clock::time_point start,
                                          std::optional<Language> language) {
    const ChunkProcessorFunction processor = chunkProcessor();
    // Never cut long audio down to one window: without the chunk processor, say so.
    if (!processor)
        throw ASRError::processingFailed("Audio of " + std::to_string(samples.size()) +
                                         " samples is longer than one window and no long-audio chunk processor is "
                                         "available");
    // Copies the whole input, so memory for a second set of the samples is needed while the
    // processor runs.
    const ArrayAudioSampleSource source(std::vector<float>(samples.begin(), samples.end()));
    const ChunkProcessorRequest request{source, static_cast<std::int64_t>(samples.size())};
    return processor(request, *this, start, [this](double progress) { progressEmitter_.report(progress); }, language);
}

}  // namespace DuzudAdeve
