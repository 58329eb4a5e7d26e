#pragma once
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"

namespace DuzudAdeve {

// The spotter's private steps, for its own sources and its tests.
struct CtcKeywordSpotterInternals {
    struct LogProbResult {
        CtcLogProbs logProbs;
        double frameDuration = 0;
        int totalFrames = 0;
        int audioSamplesUsed = 0;
    };

    // One window of at most 240,000 samples through both models.
    static LogProbResult computeWithStagedModels(const CtcKeywordSpotter& spotter, const float* samples, int count);
    // Windows of 240,000 samples every 208,000, stitched.
    static LogProbResult computeLogProbsChunked(const CtcKeywordSpotter& spotter, const std::vector<float>& samples);

    // [start, end) of each window over `total` samples.
    static std::vector<std::pair<int, int>> windows(int total);
    // The frames the real samples reach: ceil(count / (240000 / F)), at least 1.
    static CtcLogProbs trimLogProbs(CtcLogProbs logProbs, int audioSampleCount);
    // Appends `window` to `matrix`, its first `overlap` frames averaged in probability with the last
    // frames of the matrix.
    static void stitch(CtcLogProbs& matrix, const CtcLogProbs& window, int overlap);
    // A rank-3 [1, T, C] or rank-4 [1, C, 1, T] head output as normalised frames.
    static CtcLogProbs makeLogProbs(const platform::MultiArray& output, float temperature, float blankBias,
                                    int blankId);
    static void normalizeFrame(std::vector<float>& frame, float temperature, float blankBias, int blankId);
    // The detections `spotKeywordsFromLogProbs` reports, for a caller that keeps the matrix itself and
    // would otherwise pay for its copy into the result.
    static std::vector<KeywordDetection> detections(const CtcKeywordSpotter& spotter, const CtcLogProbs& logProbs,
                                                    double frameDuration,
                                                    const CustomVocabularyContext& customVocabulary,
                                                    std::optional<float> minScore);
};

}  // namespace DuzudAdeve
