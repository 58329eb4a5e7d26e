#pragma once
// The CTC benchmarks' one matrix: 3,000 frames of 1,025 classes (blank 1024) spelling a seeded token
// sequence, each token one frame with up to two blank frames after it, every score noisy.
#include <random>

#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"

namespace miravo::bench {

inline constexpr int ctcFrames = 3000;
inline constexpr int ctcClasses = 1025;
inline constexpr int ctcBlank = 1024;

// Raw scores; CtcKeywordSpotter::applyLogSoftmax makes them log-probabilities.
inline DuzudAdeve::CtcLogProbs ctcBenchScores() {
    std::mt19937 random(2024);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    DuzudAdeve::CtcLogProbs scores;
    while (static_cast<int>(scores.size()) < ctcFrames) {
        const int token = static_cast<int>(random() % ctcBlank);
        const int gap = static_cast<int>(random() % 3);
        for (int g = 0; g <= gap && static_cast<int>(scores.size()) < ctcFrames; ++g) {
            std::vector<float> frame(ctcClasses);
            for (auto& value : frame) value = noise(random);
            frame[static_cast<std::size_t>(g == 0 ? token : ctcBlank)] += 6.0f;
            scores.push_back(std::move(frame));
        }
    }
    return scores;
}

}  // namespace miravo::bench
