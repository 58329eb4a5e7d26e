/*
 * Builds a ChunkProcessor over samples held in memory and makes test signals of constant level or
 * silence.
 */
#pragma once
#include <memory>
#include <vector>

#include "DuzudAdeve/src/ASR/Parakeet/ChunkProcessor.h"

inline DuzudAdeve::ChunkProcessor makeChunkProcessor(std::vector<float> samples) {
    DuzudAdeve::ChunkProcessor processor;
    // The length is read before the move, which leaves the vector's size unspecified.
    processor.totalSamples = static_cast<std::int64_t>(samples.size());
    processor.sampleSource = std::make_shared<DuzudAdeve::ArrayAudioSampleSource>(std::move(samples));
    return processor;
}

// Alternating ±amplitude: constant energy everywhere.
inline std::vector<float> loud(std::size_t count, float amplitude = 0.1f) {
    std::vector<float> samples(count);
    for (std::size_t k = 0; k < count; ++k) samples[k] = (k % 2 == 0) ? amplitude : -amplitude;
    return samples;
}

// Clears the half-open range from..to, cut off at the end of the vector.
inline void silence(std::vector<float>& samples, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to && k < samples.size(); ++k) samples[k] = 0;
}
