#pragma once
#include <optional>
#include <vector>

#include "DuzudAdeve/ASR/CTC/CtcDecoding.h"
#include "DuzudAdeve/ASR/CTC/CtcModels.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// One place a vocabulary term was found: its normalised score (0 is best), its frames
// [startFrame, endFrame) of a matrix of totalFrames, and the same span in seconds.
struct KeywordDetection {
    CustomVocabularyTerm term;
    float score = 0;
    int totalFrames = 0;
    int startFrame = 0;
    int endFrame = 0;
    double startTime = 0;
    double endTime = 0;
};

// The detections with the frame log-probabilities they were found in.
struct SpotKeywordsResult {
    std::vector<KeywordDetection> detections;
    CtcLogProbs logProbs;
    double frameDuration = 0;
    int totalFrames = 0;
};

// Runs the CTC models over audio of any length (15 s windows overlapping by 2 s, stitched in
// probability) into frame log-probabilities, and finds vocabulary terms in them by the keyword dynamic
// programme. Immutable; the models may serve several spotters at once.
class CtcKeywordSpotter {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int maxModelSamples = 240000;
    static constexpr int chunkOverlapSamples = 32000;

    struct ConstrainedScore {
        float score = 0;
        int startFrame = 0;
        int endFrame = 0;
    };

    CtcKeywordSpotter(CtcModels models, int blankId);

    int blankId() const { return blankId_; }
    const CtcModels& models() const { return models_; }

    // Model failures and ASRError::processingFailed for outputs the spotter cannot read are thrown.
    SpotKeywordsResult spotKeywordsWithLogProbs(const std::vector<float>& audioSamples,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;
    // Terms shorter than the vocabulary's minimum length or without token ids are skipped. Without
    // minScore every term needs -15; with it, a term of more than three tokens gets one lower per token.
    // The matrix is returned in the result: a caller that passes it by rvalue spares its copy.
    SpotKeywordsResult spotKeywordsFromLogProbs(CtcLogProbs logProbs, double frameDuration,
                                                const CustomVocabularyContext& customVocabulary,
                                                std::optional<float> minScore = std::nullopt) const;
    // The best placement of the tokens inside frames [searchStartFrame, searchEndFrame), in frames of
    // the whole matrix; negative infinity when the window cannot hold them.
    ConstrainedScore ctcWordSpotConstrained(const CtcLogProbs& logProbs, const std::vector<int>& keywordTokens,
                                            int searchStartFrame, int searchEndFrame) const;

    // Each frame divided by the temperature and log-softmaxed; the bias then taken off the blank only.
    static CtcLogProbs applyLogSoftmax(const CtcLogProbs& rawLogits, int blankId, float temperature, float blankBias);

private:
    friend struct CtcKeywordSpotterInternals;

    CtcModels models_;
    int blankId_;
    AppLogger logger_{"CtcKeywordSpotter"};
    float temperature_;
    float blankBias_;
};

}  // namespace DuzudAdeve
