#pragma once
#include <optional>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderState.h"

namespace DuzudAdeve {

// The result of one decode call. ySequence, timestamps, tokenDurations and tokenConfidences are
// index-aligned; so are suppressedTokens and suppressedTimestamps.
struct TdtHypothesis {
    float score = 0;                          // sum of the emitted tokens' confidences
    std::vector<int> ySequence;               // emitted token ids in decoding order
    std::optional<TdtDecoderState> decState;  // the state after the call (shares the caller's arrays)
    std::vector<int> timestamps;              // global encoder frame of each emitted token
    std::vector<int> tokenDurations;          // frames
    std::vector<float> tokenConfidences;      // each in [0, 1]
    std::vector<int> suppressedTokens;        // decoded before the emission threshold, not emitted
    std::vector<int> suppressedTimestamps;
    std::optional<int> lastToken;  // last non-blank token decoded (emitted or suppressed)

    // Score 0, empty lists, no last token, decState = the state the decode started from.
    static TdtHypothesis fresh(const TdtDecoderState& state) {
        TdtHypothesis hypothesis;
        hypothesis.decState = state;
        return hypothesis;
    }
};

}  // namespace DuzudAdeve
