#pragma once
#include <memory>
#include <span>
#include <vector>

#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"

namespace DuzudAdeve {

// Where a keyword of CTC token ids (-1 matching any frame) was spoken in a stretch of frame
// log-probabilities: a max-product CTC forward pass over the keyword's blank-expanded states with a
// free start at any frame, scored per real token. Stateless; nothing here throws.
struct CtcDPAlgorithm {
    CtcDPAlgorithm() = delete;

    // (T + 1) rows by (n + 1) columns; row r is the state after the first r frames. dp[r][i] is the
    // best log-score of a path that matched the first i tokens, backtrack[r][i] the frame of its first
    // symbol, lastMatch[r][i] one past the frame of its last non-blank symbol.
    struct Tables {
        std::vector<std::vector<float>> dp;
        std::vector<std::vector<int>> backtrack;
        std::vector<std::vector<int>> lastMatch;
    };
    // The keyword occupies frames [startFrame, endFrame).
    struct Detection {
        float score = 0;
        int startFrame = 0;
        int endFrame = 0;
        bool operator==(const Detection&) const = default;
    };

    class Sweep;
    // The state rows of one spotting call, made once for all its terms and reused by the next call.
    class Workspace {
    public:
        Workspace();
        ~Workspace();

    private:
        friend struct CtcDPAlgorithm;
        std::unique_ptr<Sweep> sweep;
    };
    // One keyword of a many-keyword search and the lowest normalised score it reports.
    struct SpotRequest {
        const std::vector<int>* tokens = nullptr;
        float minScore = 0;
    };

    static Tables fillDPTable(const CtcLogProbs& logProbs, const std::vector<int>& keywordTokens, int blankId);
    static int nonWildcardCount(const std::vector<int>& keywordTokens);
    // Every occurrence scoring at least minScore; overlapping ones merged when mergeOverlap holds.
    static std::vector<Detection> ctcWordSpotMultiple(const CtcLogProbs& logProbs, const std::vector<int>& keywordTokens,
                                                      float minScore, bool mergeOverlap, int blankId);
    // Every keyword's detections as the single-keyword search gives them, in one sweep over the frames
    // (each frame read once for all keywords) with the tables of `workspace`.
    static std::vector<std::vector<Detection>> ctcWordSpotMultiple(const CtcLogProbs& logProbs,
                                                                   const std::vector<SpotRequest>& keywords,
                                                                   bool mergeOverlap, int blankId,
                                                                   Workspace& workspace);
};

}  // namespace DuzudAdeve
