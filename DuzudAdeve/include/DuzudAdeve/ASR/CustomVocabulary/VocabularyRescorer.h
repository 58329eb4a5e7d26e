#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/CTC/CtcKeywordSpotter.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/ASR/CustomVocabulary/BKTree.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

// Replaces words of a finished transcript by custom-vocabulary terms that resemble them in spelling,
// where constrained CTC scoring of the same audio, with a context-biasing bonus for the term, favours the
// term over the words as recognised. Immutable once made; every call may run on any thread.
class VocabularyRescorer {
public:
    struct Config {
        bool useAdaptiveThresholds = true;
        int referenceTokenCount = 3;
        int shortTermCbwTaperPivot = 1;  // below 2: no taper
        float shortTermCbwTaperExponent = 2.0f;
        float spotterRescueMinSimilarity = 0.0f;
        float spotterRescueMultiWordMinSimilarity = 0.0f;
        bool spotterRescueEnabled = true;

        // The context-biasing defaults with their environment overrides, read once per process.
        static const Config& standard();
        // The bonus for a term of tokenCount tokens: tapered below the pivot, growing with log2 above
        // the reference count.
        float adaptiveCbw(float baseCbw, int tokenCount) const;
        bool operator==(const Config&) const = default;
    };

    // A half-open range of indices or byte offsets.
    struct Range {
        int lowerBound = 0;
        int upperBound = 0;
        bool isEmpty() const { return lowerBound >= upperBound; }
        bool operator==(const Range&) const = default;
    };

    struct RescoringResult {
        std::string originalWord;
        float originalScore = 0;
        std::optional<std::string> replacementWord;
        std::optional<float> replacementScore;
        bool shouldReplace = false;
        std::string reason;
        bool operator==(const RescoringResult&) const = default;
    };

    struct RescoreOutput {
        std::string text;
        std::vector<RescoringResult> replacements;
        bool wasModified = false;
        std::vector<std::string> detectedTerms;  // filled by the boosting session
        bool operator==(const RescoreOutput&) const = default;
    };

    enum class CandidateOrigin { wordCentric, termCentricSingleWord, termCentricMultiWord, spotterRescue };
    enum class LegacyApplicationOutcome { applied, rejectedByComparison, unavailableEvidence, supersededByOverlap };
    static std::string rawValue(CandidateOrigin origin);
    static std::optional<CandidateOrigin> candidateOrigin(std::string_view rawValue);
    static std::string rawValue(LegacyApplicationOutcome outcome);
    static std::optional<LegacyApplicationOutcome> legacyApplicationOutcome(std::string_view rawValue);

    // One evaluated candidate: what it covered, the scores behind the decision and what became of it.
    struct CandidateEvidence {
        int candidateID = 0;
        CandidateOrigin origin = CandidateOrigin::wordCentric;
        std::string basePhrase;
        std::string canonicalTerm;
        std::optional<std::string> matchedAlias;
        float similarity = 0;
        std::optional<float> rawVocabularyCTCScore;
        std::optional<float> rawOriginalCTCScore;
        std::optional<float> effectiveBoost;
        Range wordRange;                          // empty when the words are not consecutive
        std::optional<Range> tokenRange;
        std::optional<Range> baseTextUTF8Range;  // byte offsets into the caller's text
        std::optional<double> startTime;
        std::optional<double> endTime;
        bool comparisonPassed = false;
        LegacyApplicationOutcome legacyOutcome = LegacyApplicationOutcome::unavailableEvidence;
        std::string reason;
        bool operator==(const CandidateEvidence&) const = default;
    };

    struct CandidateEvidenceOutput {
        std::string baseText;
        std::vector<std::string> baseWords;
        std::vector<CandidateEvidence> candidates;
        bool operator==(const CandidateEvidenceOutput&) const = default;
    };

    // A transcript word assembled from recogniser tokens; tokenRange is absent when a skipped token
    // lies inside it.
    struct WordTiming {
        std::string word;
        double startTime = 0;
        double endTime = 0;
        std::optional<Range> tokenRange;
        bool operator==(const WordTiming&) const = default;
    };

    // Loads the CTC tokenizer from `ctcModelDirectory`, or without one from the folder of the spotter's
    // own model variant. Throws the tokenizer's errors. The rescorer runs the term-centric pass.
    static VocabularyRescorer create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary, Config config,
                                     const std::optional<std::filesystem::path>& ctcModelDirectory);

    // The transcript with the replacements the CTC evidence favours. logProbs and frameDuration are the
    // spotter's; cbw is the base bonus, marginSeconds widens each span's window on both sides.
    RescoreOutput ctcTokenRescore(const std::string& transcript, const std::vector<TokenTiming>& tokenTimings,
                                  const CtcLogProbs& logProbs, double frameDuration, float cbw, double marginSeconds,
                                  float minSimilarity) const;
    // The same computation, answering with one record per evaluated candidate.
    CandidateEvidenceOutput ctcTokenEvaluateCandidates(const std::string& transcript,
                                                       const std::vector<TokenTiming>& tokenTimings,
                                                       const CtcLogProbs& logProbs, double frameDuration, float cbw,
                                                       double marginSeconds, float minSimilarity) const;

    const CustomVocabularyContext& vocabulary() const { return vocabulary_; }

private:
    friend struct VocabularyRescorerInternals;
    struct Prepared;

    VocabularyRescorer(AppLogger logger, CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                       std::shared_ptr<const CtcTokenizer> ctcTokenizer, Config config);

    AppLogger logger_;
    CtcKeywordSpotter spotter_;
    CustomVocabularyContext vocabulary_;
    std::shared_ptr<const CtcTokenizer> ctcTokenizer_;
    bool debugMode_ = false;
    bool useBKTree_ = false;
    std::optional<BKTree> bkTree_;
    int bkTreeMaxDistance_ = 3;
    Config config_;
    std::shared_ptr<const Prepared> prepared_;  // per-term forms and the vocabulary set, made once
};

// Whether a recogniser token begins a word ("▁" or a space first), and the token without that mark.
bool isWordBoundary(std::string_view token);
std::string stripWordBoundaryPrefix(std::string_view token);

}  // namespace DuzudAdeve
