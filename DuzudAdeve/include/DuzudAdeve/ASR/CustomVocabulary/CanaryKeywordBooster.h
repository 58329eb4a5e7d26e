#pragma once
#include <memory>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"

namespace DuzudAdeve {

// Applies a custom vocabulary to a plain transcript without token timings: the terms the CTC spotter
// hears replace the most similar stretch of words or, when allowed, are inserted where their time in
// the audio falls. Immutable; boost may run from several threads at once.
class CanaryKeywordBooster {
public:
    struct Result {
        std::string text;
        std::vector<std::string> detected;  // each heard term once, in code-point order
        std::vector<std::string> applied;   // in the order applied
        bool operator==(const Result&) const = default;
    };

    CanaryKeywordBooster(CtcKeywordSpotter spotter, std::shared_ptr<const CtcTokenizer> tokenizer, float minScore,
                         float minSimilarity, float maxSimilarity, bool insertOnMiss, float insertScoreFloor);

    // The 110M CTC models (downloaded when missing) with their tokenizer; maxSimilarity 0.97. Throws the
    // download, load and tokenizer errors.
    static CanaryKeywordBooster load(float minScore, float minSimilarity, bool insertOnMiss, float insertScoreFloor);

    // `audioSamples`: the transcript's audio, 16 kHz mono. Throws the spotter's errors.
    Result boost(const std::string& transcript, const std::vector<float>& audioSamples,
                 const CustomVocabularyContext& vocabulary) const;

private:
    friend struct CanaryKeywordBoosterInternals;

    CtcKeywordSpotter spotter_;
    std::shared_ptr<const CtcTokenizer> tokenizer_;
    float minScore_;
    float minSimilarity_;
    float maxSimilarity_;
    bool insertOnMiss_;
    float insertScoreFloor_;
};

}  // namespace DuzudAdeve
