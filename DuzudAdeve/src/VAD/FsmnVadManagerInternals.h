#pragma once
#include <span>
#include <vector>

#include "DuzudAdeve/VAD/FsmnVadManager.h"

namespace DuzudAdeve {

// The frame detector's private steps, for its own sources and tests.
struct FsmnVadManagerInternals {
    static constexpr int frameSamples = 160;
    static constexpr int windowSamples = 488320;  // 3,052 frames: the largest bucket never overflows
    static constexpr int featureWidth = 400;

    // Silence probability of every 10-ms frame, scored window by window.
    static std::vector<float> silenceProbabilities(FsmnVadManager& manager, std::span<const float> audio);
    // One window through the preprocessor and the scorer.
    static std::vector<float> chunkSilence(FsmnVadManager& manager, std::span<const float> samples);
    // Segments from frame silence probabilities.
    static std::vector<FsmnVadSegment> decide(std::span<const float> silence);
    // The smallest of 512, 1024, 2048, 3072 that holds `frames`; 0 when none does.
    static int bucket(std::int64_t frames);
};

}  // namespace DuzudAdeve
