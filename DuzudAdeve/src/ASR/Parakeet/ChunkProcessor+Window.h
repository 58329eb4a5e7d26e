#pragma once
// One model window of a long recording, shared by the chunk loop, the single-chunk decode and the
// seam-gap repair.
#include <optional>
#include <stop_token>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/ChunkProcessor.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve::chunkwindow {

constexpr std::int64_t frame = ChunkProcessor::frameSamples;

inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw platform::CancellationError();
}

inline int framesCovering(std::int64_t samples) { return static_cast<int>((samples + frame - 1) / frame); }

// Pads the samples with zeros to the model input (never truncates) and decodes them on `manager`
// from a fresh decoder state, with the recogniser's empty-decode recovery.
AsrManager::InferenceResult decode(AsrManager& manager, std::vector<float> samples,
                                   const AsrManager::WindowArguments& arguments, int decoderLayers,
                                   int maxModelSamples, std::stop_token stop);

// The emitted tokens; nothing when the ids, timestamps and confidences differ in count. Durations
// of another count become zeros.
std::optional<std::vector<ChunkToken>> tokens(const AsrManager::InferenceResult& result);

// The same, with misaligned lists reported as a processing failure.
std::vector<ChunkToken> alignedTokens(const AsrManager::InferenceResult& result);

}  // namespace DuzudAdeve::chunkwindow
