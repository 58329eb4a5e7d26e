// Decoding one chunk: the scheduled chunks of the worker pool and the stand-alone chunks of the
// dual-decode path.
#include <algorithm>

#include "ChunkProcessor+Window.h"
#include "DuzudAdeve/ASR/ASRError.h"

namespace DuzudAdeve {

namespace chunkwindow {

// Runs one window through the recogniser. The samples come by value because they are padded here;
// the real length travels in arguments, which the caller must fill from the unpadded count.
parakeet::InferenceResult decode(AsrManager& manager, std::vector<float> samples,
                                 const parakeet::WindowArguments& arguments, int decoderLayers, int maxModelSamples,
                                 std::stop_token stop) {
    if (static_cast<int>(samples.size()) < maxModelSamples)
        samples.resize(static_cast<std::size_t>(maxModelSamples), 0.0f);
    // A fresh state for each call means no decoder history passes from one window to the next, so
    // windows can be decoded in any order or twice.
    TdtDecoderState state = TdtDecoderState::make(decoderLayers);
    return parakeet::AsrManagerInternals::executeMLInferenceWithTimings(manager, samples, arguments, state, stop);
}

// Two empty answers differ: an empty list means the window held no tokens, while nullopt means the
// arrays do not line up and no token can be trusted to have its own time.
std::optional<std::vector<ChunkToken>> tokens(const parakeet::InferenceResult& result) {
    const TdtHypothesis& h = result.hypothesis;
    std::vector<ChunkToken> out;
    if (h.ySequence.empty() || result.encoderSequenceLength == 0) return out;
    const std::size_t n = h.ySequence.size();
    if (h.timestamps.size() != n || h.tokenConfidences.size() != n) return std::nullopt;
    // Durations are optional: if their count differs from the tokens', every duration is 0 and the
    // tokens are still returned.
    const bool durations = h.tokenDurations.size() == n;
    out.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
        out.push_back({h.ySequence[k], h.timestamps[k], h.tokenConfidences[k], durations ? h.tokenDurations[k] : 0});
    return out;
}

// For callers that cannot do without the chunk. Gap repair calls tokens() itself and skips a
// misaligned window instead of throwing.
std::vector<ChunkToken> alignedTokens(const parakeet::InferenceResult& result) {
    auto list = tokens(result);
    if (!list) throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    return std::move(*list);
}

}  // namespace chunkwindow

std::vector<ChunkToken> ChunkProcessor::decodeChunk(const ChunkJob& job, AsrManager& worker, int decoderLayers,
                                                    std::optional<Language> language, std::stop_token stop) {
    const auto count = static_cast<std::int64_t>(job.samples.size());
    parakeet::WindowArguments arguments;
    arguments.originalLength = static_cast<int>(count);
    // The decoder counts frames from the window's first sample, the prepended context included:
    // counting only the chunk's own samples would leave its last real frame to the end-of-audio flush.
    arguments.actualAudioFrames = chunkwindow::framesCovering(count);
    // At 1280 samples a frame, a segment start of 25600 with 2560 samples of context gives an
    // adjustment of 2 and a global offset of (25600 - 2560) / 1280 = 18, the frame of the window's
    // first sample.
    arguments.contextFrameAdjustment = static_cast<int>(job.contextSamples / frameSamples);
    arguments.isLastChunk = job.isLastChunk;
    arguments.globalFrameOffset = static_cast<int>((job.segmentStart - job.contextSamples) / frameSamples);
    arguments.language = language;
    arguments.emitTokensAfterGlobalFrame = job.emitTokensAfterGlobalFrame;
    if (job.emitTokensAfterGlobalFrame) arguments.initialTimeIndexOverride = 0;
    // The job is const, so decode pads a copy and the job's samples keep their length.
    return chunkwindow::alignedTokens(
        chunkwindow::decode(worker, job.samples, arguments, decoderLayers, static_cast<int>(modelWindowSamples), stop));
}

// Reads the chunk's audio itself instead of taking a prepared job. A chunk that starts at or past
// the end of speech gives an empty list and never reaches the recogniser.
std::vector<ChunkToken> ChunkProcessor::decodeOneChunk(std::int64_t chunkStart, int /*chunkIndex*/,
                                                       std::int64_t chunkSamples, std::int64_t warmupSamples,
                                                       std::int64_t speechEnd, AsrManager& manager, int decoderLayers,
                                                       int maxModelSamples, std::optional<Language> language,
                                                       std::stop_token stop) const {
    const std::int64_t total = totalSamples;
    // The clamp keeps later reads inside the recording whatever speech end is passed in.
    const std::int64_t audioEnd = std::clamp<std::int64_t>(speechEnd, 0, total);
    const chunkwindow::ChunkSpan span = chunkwindow::chunkSpan(chunkStart, chunkSamples, warmupSamples, audioEnd, true);
    const std::int64_t warmup = span.warmup;
    if (chunkStart >= std::min(span.chunkEnd, total)) return {};
    // The last chunk stops at the end of speech, any other at its own end.
    const std::int64_t readEnd = span.isLast ? audioEnd : span.chunkEnd;
    if (chunkStart >= readEnd) return {};
    const std::int64_t readStart = chunkStart - warmup;
    std::vector<float> samples = readWindow(readStart, readEnd);

    parakeet::WindowArguments arguments;
    arguments.originalLength = static_cast<int>(samples.size());
    arguments.actualAudioFrames = chunkwindow::framesCovering(static_cast<std::int64_t>(samples.size()));
    arguments.isLastChunk = span.isLast;
    // For a chunk start of 230400 and a warm-up of 8960, reading begins at 221440: the offset is
    // frame 173 and the emit bound below is frame 180, the chunk's own start.
    arguments.globalFrameOffset = static_cast<int>((warmup > 0 ? readStart : chunkStart) / frameSamples);
    arguments.language = language;
    if (warmup > 0) {
        arguments.emitTokensAfterGlobalFrame = static_cast<int>(chunkStart / frameSamples);
        arguments.initialTimeIndexOverride = 0;
    }
    return chunkwindow::alignedTokens(
        chunkwindow::decode(manager, std::move(samples), arguments, decoderLayers, maxModelSamples, stop));
}

}  // namespace DuzudAdeve
