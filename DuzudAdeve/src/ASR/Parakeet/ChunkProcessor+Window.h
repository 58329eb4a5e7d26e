#pragma once
// One model window of a long recording, shared by the chunk loop, the single-chunk decode and the
// seam-gap repair.
#include <algorithm>
#include <optional>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/src/ASR/Parakeet/AsrManagerInternals.h"
#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve::chunkwindow {

constexpr std::int64_t frame = ChunkProcessor::frameSamples;

inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

inline int framesCovering(std::int64_t samples) {
    return static_cast<int>((samples + frame - 1) / frame);
}

// Where a chunk that starts at `start` with the requested warm-up ends. The chunk whose window
// reaches the end of the audio (`audioEnd`: the speech end, or the recording's end) is the last: it
// is widened to reach back over a full window before its start, so it never decodes a short tail.
struct ChunkSpan {
    std::int64_t warmup = 0;
    std::int64_t chunkEnd = 0;
    bool isLast = false;
};
inline ChunkSpan chunkSpan(std::int64_t start, std::int64_t chunkSamples, std::int64_t warmup, std::int64_t audioEnd,
                           bool widensLastChunk) {
    const std::int64_t remaining = audioEnd - start;
    if (widensLastChunk && start + std::max(chunkSamples - warmup, frame) >= audioEnd && start > 0 && remaining > 0) {
        const std::int64_t extra = (chunkSamples - remaining) / frame * frame;
        if (extra > 0) warmup = std::max(warmup, std::min(extra, start / frame * frame));
    }
    const std::int64_t chunkEnd = start + std::max(chunkSamples - warmup, frame);
    return {warmup, chunkEnd, chunkEnd >= audioEnd};
}

// Pads the samples with zeros to the model input (never truncates) and decodes them on `manager`
// from a fresh decoder state, with the recogniser's empty-decode recovery.
parakeet::InferenceResult decode(AsrManager& manager, std::vector<float> samples,
                                 const parakeet::WindowArguments& arguments, int decoderLayers, int maxModelSamples,
                                 std::stop_token stop);

// The emitted tokens; nothing when the ids, timestamps and confidences differ in count. Durations
// of another count become zeros.
std::optional<std::vector<ChunkToken>> tokens(const parakeet::InferenceResult& result);

// The same, with misaligned lists reported as a processing failure.
std::vector<ChunkToken> alignedTokens(const parakeet::InferenceResult& result);

}  // namespace DuzudAdeve::chunkwindow
