/*
 * Declares the rescorer's inner steps as static functions that take the rescorer as an argument,
 * and the records they pass along. Data moves from word timings and prepared terms to candidates,
 * from a candidate to an acoustic result, and from pending replacements through arbitration to the
 * final output. Both passes share one signature, whose last argument is a collector that is null
 * when no evidence is wanted. Words are referred to by index, so the list of word timings must
 * keep its order throughout a pass.
 */
#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyRescorer.h"

namespace DuzudAdeve {

// The rescorer's private steps: text rules, candidate lookup, the acoustic judge and its guards, the two
// passes, the spotter rescue, arbitration, finalizing with evidence, and locating words in the text.
// For the rescorer's own sources and its tests only.
struct VocabularyRescorerInternals {
    using Rescorer = VocabularyRescorer;
    using Range = Rescorer::Range;
    using WordTiming = Rescorer::WordTiming;
    using StringSet = std::unordered_set<std::string>;

    // One comparable spelling of a term. An unset matchedAlias means it came from the term's own
    // text; otherwise it holds the alias as written, not normalized.
    struct NormalizedForm {
        std::string normalized;
        int wordCount = 0;
        std::optional<std::string> matchedAlias;
        bool operator==(const NormalizedForm&) const = default;
    };

    // Holds its own copy of the term, so it does not depend on the list the term was found in.
    struct CandidateMatch {
        CustomVocabularyTerm term;
        float similarity = 0;
        int spanLength = 1;
    };

    // What the acoustic judge is asked about: the heard phrase, the term that might replace it,
    // and where the phrase lies in words, tokens and time. The token range is optional because a
    // word with a blank between its tokens has none.
    struct CTCMatchCandidate {
        Rescorer::CandidateOrigin origin = Rescorer::CandidateOrigin::wordCentric;
        std::string originalPhrase;
        std::string vocabTerm;
        std::optional<std::string> matchedAlias;
        std::vector<int> vocabTokens;
        float similarity = 0;
        int spanLength = 1;
        std::vector<int> spanIndices;
        std::optional<Range> tokenRange;
        double spanStartTime = 0;
        double spanEndTime = 0;
    };

    // A false shouldReplace does not tell whether the term lost or was never compared;
    // comparisonWasPerformed does. The optional scores make the same distinction, since 0 could be
    // a real score.
    struct CTCMatchResult {
        bool shouldReplace = false;
        bool comparisonWasPerformed = false;
        float originalScore = 0;
        float boostedVocabScore = 0;
        std::optional<float> rawVocabularyCTCScore;
        std::optional<float> rawOriginalCTCScore;
        std::optional<float> effectiveBoost;
        std::string replacement;
        std::string reason;
    };

    struct PendingReplacement {
        // Links the replacement to its evidence record, and is unset where there is none.
        std::optional<int> candidateID;
        CTCMatchCandidate candidate;
        CTCMatchResult result;
        float similarity = 0;
    };

    // Filled in two stages: ctcTokenEvaluateCandidates sets the text, words and ranges, then the
    // pass adds candidates. The words and candidates are moved out at the end, so use a new
    // collector for each evaluation.
    struct CandidateEvidenceCollector {
        std::string baseText;
        std::vector<std::string> baseWords;
        std::vector<std::optional<Range>> baseWordUTF8Ranges;
        std::vector<Rescorer::CandidateEvidence> candidates;
    };

    // A word of the output under construction, with times of its own, so that replacing words
    // leaves the original timings untouched.
    struct ModifiedWord {
        std::string word;
        double startTime = 0;
        double endTime = 0;
    };

    // What every pass needs of a term, computed once per rescorer.
    struct PreparedTerm {
        // Empty when the text holds nothing that normalization keeps; the entry still exists, to
        // hold its place in the list.
        std::string normalizedText;                  // normalizeForSimilarity of the text
        std::vector<std::string> normalizedCharacters;
        int wordCount = 0;                           // of normalizedText
        std::vector<NormalizedForm> forms;           // buildNormalizedForms
        // Runs parallel to forms: entry i holds the characters of forms[i].
        std::vector<std::vector<std::string>> formCharacters;  // of each form, for the edit distance
        // The normalized texts of forms, for an exact lookup. The word looked up must be
        // normalized too, or it will not be found.
        StringSet formSet;
        // Includes punctuation and spaces that normalization removes, so it can exceed the size of
        // normalizedCharacters.
        int characterCount = 0;                      // of the text as written
    };

    // A rescorer with the fields `create` does not choose; for tests.
    struct Options {
        bool debugMode = false;
        // Chooses the word-centric pass over the term-centric one; it does not build the tree.
        bool useBKTree = false;
        // Builds the tree from the vocabulary, whether or not useBKTree is set.
        bool buildBKTree = false;
        int bkTreeMaxDistance = 3;
    };
    static Rescorer make(AppLogger logger, CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                         std::shared_ptr<const CtcTokenizer> tokenizer, Rescorer::Config config, Options options);

    // "%.2f", as every reason and debug line writes scores.
    static std::string fixed2(double value);
    static int characterCount(std::string_view text);  // user-perceived characters
    static std::vector<std::string> splitOnSpaces(std::string_view text);
    static std::string joined(const std::vector<std::string>& words, std::size_t from, std::size_t count);

    // Text rules.
    static std::string normalizeForSimilarity(std::string_view text);
    // Lower-cases and splits both texts on each call; for texts prepared in advance,
    // characterSimilarity saves that work.
    static float stringSimilarity(std::string_view a, std::string_view b);
    // The same on texts already lower-cased and split into characters.
    static float characterSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
    // The term's own form comes first, then the aliases in the order given, without empty or
    // repeated forms.
    static std::vector<NormalizedForm> normalizedForms(const std::string& canonicalTerm,
                                                       const std::vector<std::string>& aliases);
    // Walks the whole vocabulary on each call. For a term known by its index, prepared already
    // holds the same forms.
    static std::vector<NormalizedForm> buildNormalizedForms(const Rescorer& rescorer, const CustomVocabularyTerm& term);
    // Returns a copy, which the caller may keep or change; vocabularySet gives the shared set
    // without copying.
    static StringSet buildVocabularyNormalizedSet(const Rescorer& rescorer);
    static std::string preserveCapitalization(std::string_view original, std::string_view replacement);
    static std::vector<WordTiming> buildWordTimings(const std::vector<TokenTiming>& tokenTimings);
    // The reference points into data the rescorer holds, so it must not outlive it. The same goes
    // for vocabularySet.
    static const PreparedTerm& prepared(const Rescorer& rescorer, std::size_t termIndex);
    static const StringSet& vocabularySet(const Rescorer& rescorer);

    // Candidate lookup, best first.
    static std::vector<CandidateMatch> findCandidateTermsForWord(const Rescorer& rescorer,
                                                                 const std::string& normalizedWord,
                                                                 const std::vector<std::string>& adjacentNormalized,
                                                                 float minSimilarity,
                                                                 std::optional<float> searchFloor);

    // The acoustic judge and the guards.
    static CTCMatchResult evaluateCTCMatch(const Rescorer& rescorer, const CTCMatchCandidate& candidate,
                                           const CtcLogProbs& logProbs, double frameDuration, float cbw,
                                           double marginSeconds);
    // Gets the similarity found so far and the caller's minimum, and returns a threshold or score
    // as a float; the stopword check below pairs its float with a flag.
    static float checkLengthRatioRules(const Rescorer& rescorer, const std::string& normalizedWord,
                                       const std::string& vocabTerm, float currentSimilarity, float minSimilarity);
    static std::pair<bool, float> checkStopwordRules(const Rescorer& rescorer, const std::string& normalizedWord,
                                                     int spanLength, const std::vector<std::string>& spanWords,
                                                     const std::string& vocabTerm, float currentSimilarity);
    static const StringSet& stopwords();
    static const StringSet& multiWordStopwords();

    // The passes.
    static Rescorer::RescoreOutput rescoreWithConstrainedCTCWordCentric(
        const Rescorer& rescorer, const std::string& transcript, const std::vector<WordTiming>& wordTimings,
        const CtcLogProbs& logProbs, double frameDuration, float cbw, double marginSeconds, float minSimilarity,
        CandidateEvidenceCollector* candidateEvidence);
    // Takes the same arguments as the word-centric pass, so the entry points can switch between
    // the two without other changes.
    static Rescorer::RescoreOutput rescoreWithConstrainedCTCTermCentric(
        const Rescorer& rescorer, const std::string& transcript, const std::vector<WordTiming>& wordTimings,
        const CtcLogProbs& logProbs, double frameDuration, float cbw, double marginSeconds, float minSimilarity,
        CandidateEvidenceCollector* candidateEvidence);
    // Adds to the caller's pending list instead of returning one, so its finds can be arbitrated
    // together with those of the pass.
    static void collectSpotterAnchoredCandidates(const Rescorer& rescorer, const std::vector<WordTiming>& wordTimings,
                                                 const CtcLogProbs& logProbs, double frameDuration, float cbw,
                                                 double marginSeconds, const StringSet& vocabularyNormalizedSet,
                                                 std::vector<PendingReplacement>& pendingReplacements,
                                                 CandidateEvidenceCollector* candidateEvidence);

    // Spans, evidence, arbitration and finalizing.
    static std::vector<int> wordIndices(const Rescorer& rescorer, const std::vector<WordTiming>& words, double start,
                                        double end, double fallbackRadius);
    static std::optional<std::pair<int, double>> nearestWord(const std::vector<WordTiming>& words, double center);
    static std::optional<Range> tokenRange(const std::vector<int>& indices, const std::vector<WordTiming>& words);
    static std::optional<int> recordCandidateEvidence(const CTCMatchCandidate& candidate, const CTCMatchResult& result,
                                                      CandidateEvidenceCollector* candidateEvidence);
    static std::string nonNumericComparisonReason(const std::string& legacyReason, bool comparisonWasPerformed,
                                                  bool comparisonPassed);
    // Takes the list by value, so the caller's own list stays as it was unless it is moved in.
    static std::vector<PendingReplacement> arbitratePendingReplacements(std::vector<PendingReplacement> pending,
                                                                        const std::set<int>& occupiedIndices);
    // Changes the words, replaced indices and replacements through the references passed in, so
    // the caller must not count on their earlier contents afterwards.
    static Rescorer::RescoreOutput finalizeReplacements(const Rescorer& rescorer,
                                                        const std::vector<PendingReplacement>& pendingReplacements,
                                                        std::vector<ModifiedWord>& modifiedWords,
                                                        std::set<int>& replacedIndices,
                                                        std::vector<Rescorer::RescoringResult>& replacements,
                                                        CandidateEvidenceCollector* candidateEvidence);
    static void reconcileLegacyOutcomes(std::vector<Rescorer::CandidateEvidence>& candidates,
                                        const std::set<int>& appliedCandidateIDs);

    // Locating the words in the caller's text (UTF-8 byte offsets on character boundaries).
    static std::vector<std::optional<Range>> alignBaseWordsToUTF8Ranges(std::string_view baseText,
                                                                        const std::vector<std::string>& baseWords);
    static std::optional<Range> lexicalUTF8Range(Range byteRange, std::string_view text);
    static bool isSafeLexicalBoundary(std::string_view character);
    static std::optional<std::string> substring(std::string_view text, Range utf8Range);
};

// Defined here, outside the class, because its members use types from the struct above.
struct VocabularyRescorer::Prepared {
    // In the order of the vocabulary's terms, one entry for each, including terms whose normalized
    // text is empty. Code that takes a term's index relies on this.
    std::vector<VocabularyRescorerInternals::PreparedTerm> terms;
    // Normalized texts and aliases of all terms together, without the empty string. Unlike
    // formSet, it cannot tell which term a text belongs to.
    VocabularyRescorerInternals::StringSet vocabularySet;
};

}  // namespace DuzudAdeve
