// The rescorer's candidate lookup, its acoustic judge and the guard rules the passes apply first.
#include <algorithm>
#include <cmath>
#include <limits>

#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using Internals = VocabularyRescorerInternals;

// Finds vocabulary terms that resemble a transcribed word, scores phrase pairs against the CTC
// log-probabilities, and tightens similarity thresholds for short words and stopwords. The lookup
// works on text alone, by scanning the prepared terms or searching the BK-tree, and returns
// matches sorted with the most similar first. The guards take a caller's minimum and hand back a
// stricter one or a veto, so a caller applies them to a match before paying for acoustic scoring.
// The scorer then compares the written phrase with the term over one frame window and reports a
// verdict with its numbers. Apart from the constant stopword sets, state comes from the rescorer
// and the arguments.
float lengthFactor(int x, int y) {
    const int longest = std::max(x, y);
    // Two empty texts count as equal length, which also keeps the division below from being 0/0.
    if (longest == 0) return 1.0f;
    // The square root softens the penalty for unequal lengths: 4 characters against 9 give
    // sqrt(4/9), about 0.67, instead of 0.44.
    return std::sqrt(static_cast<float>(std::min(x, y)) / static_cast<float>(longest));
}

}  // namespace

// MARK: Candidate lookup

std::vector<VocabularyRescorerInternals::CandidateMatch> VocabularyRescorerInternals::findCandidateTermsForWord(
    const Rescorer& rescorer, const std::string& normalizedWord, const std::vector<std::string>& adjacentNormalized,
    float minSimilarity, std::optional<float> searchFloor) {
    std::vector<CandidateMatch> found;
    if (normalizedWord.empty()) return found;
    // A term's own minimum replaces the caller's, even when it is lower. With a caller minimum of
    // 0.70 and a term minimum of 0.50, a similarity of 0.55 is kept for that term only.
    const auto thresholdOf = [&](const CustomVocabularyTerm& term) { return term.minSimilarity().value_or(minSimilarity); };
    // Nothing is deduplicated here, so one term can be returned several times with different span
    // lengths. Callers must be ready to weigh those against each other.
    const auto keep = [&](const CustomVocabularyTerm& term, float s, int span) {
        if (s >= thresholdOf(term)) found.push_back({term, s, span});
    };
    const bool hasA1 = !adjacentNormalized.empty() && !adjacentNormalized[0].empty();
    // The second neighbour counts only if the first is usable, so a three-word join never jumps
    // over a gap.
    const bool hasA2 = adjacentNormalized.size() >= 2 && hasA1 && !adjacentNormalized[1].empty();

    if (!rescorer.useBKTree_ || !rescorer.bkTree_) {
        // Split the word and its joins once, not once per term.
        const auto word = StringUtils::characters(normalizedWord);
        // Joins have no space between the words, to catch a single-word term that the transcript
        // split into pieces.
        const auto join2 = hasA1 ? StringUtils::characters(normalizedWord + adjacentNormalized[0])
                                 : std::vector<std::string>{};
        const auto join3 = hasA2 ? StringUtils::characters(normalizedWord + adjacentNormalized[0] + adjacentNormalized[1])
                                 : std::vector<std::string>{};
        // Entry k holds the word plus its next k + 1 neighbours, separated by spaces, so it covers
        // k + 2 transcript words. With the limit of three neighbours the widest group covers four
        // words.
        std::vector<std::vector<std::string>> groups;
        std::string group = normalizedWord;
        for (std::size_t k = 0; k < std::min<std::size_t>(adjacentNormalized.size(), 3); ++k) {
            group += ' ';
            group += adjacentNormalized[k];
            groups.push_back(StringUtils::characters(group));
        }
        for (std::size_t index = 0; index < rescorer.vocabulary_.terms.size(); ++index) {
            const auto& term = rescorer.vocabulary_.terms[index];
            // The prepared entry is looked up by the term's position, so the index has to follow
            // the order of the vocabulary's term list.
            const auto& entry = prepared(rescorer, index);
            const auto& t = entry.normalizedCharacters;
            if (entry.normalizedText.empty()) continue;
            if (entry.wordCount == 1) {
                keep(term, Internals::characterSimilarity(word, t), 1);
                if (hasA1) {
                    const int c = static_cast<int>(join2.size());
                    // The length factor lowers joins that differ in size from the term. A join of
                    // 4 characters against a term of 9 with raw similarity 0.90 scores about 0.60,
                    // and that reduced value is what meets the threshold.
                    keep(term, Internals::characterSimilarity(join2, t) * lengthFactor(c, static_cast<int>(t.size())), 2);
                }
                // Three words that join to fewer than six characters are too little text to
                // compare. The tree branch applies the same bound as "more than 5".
                if (hasA2 && join3.size() >= 6) {
                    const int c = static_cast<int>(join3.size());
                    keep(term, Internals::characterSimilarity(join3, t) * lengthFactor(c, static_cast<int>(t.size())), 3);
                }
            } else {
                // Multi-word terms are tried against every group size, not just the one with their
                // own word count, and without a length factor.
                for (std::size_t k = 0; k < groups.size(); ++k)
                    keep(term, Internals::characterSimilarity(groups[k], t), static_cast<int>(k) + 2);
            }
        }
    } else {
        // The search floor is the lowest minimum that a term may ask for. Without it the radius
        // would follow the general minimum, and terms with a looser one could be lost before their
        // own threshold is checked.
        const float floor = searchFloor.value_or(minSimilarity);
        const float tolerance = 1.0f - std::min(minSimilarity, floor);
        const auto radius = [&](int n, int cap) {
            // The radius is the number of edits the tolerance allows, rounded down and capped.
            // With a tolerance of 0.5, 9 characters give 4.5, so 4 edits unless the cap is
            // smaller.
            return std::min(static_cast<int>(tolerance * static_cast<float>(n)), cap);
        };
        const int cap = rescorer.bkTreeMaxDistance_;
        const auto& tree = *rescorer.bkTree_;
        // The tree only narrows the field by distance. Each hit is scored again with the length
        // factor and must still pass its term's threshold in keep.
        const auto searchJoined = [&](const std::string& c, int n, int span) {
            const int count = Internals::characterCount(c);
            for (const auto& r : tree.search(c, radius(n, cap))) {
                const float s = stringSimilarity(c, r.normalizedText) *
                                lengthFactor(count, Internals::characterCount(r.normalizedText));
                keep(r.term, s, span);
            }
        };
        // Counting at least three characters gives very short words some room. With a minimum of
        // 0.6, two characters would round down to a radius of 0, while three give 1.
        for (const auto& r : tree.search(normalizedWord, radius(std::max(Internals::characterCount(normalizedWord), 3), cap)))
            keep(r.term, stringSimilarity(normalizedWord, r.normalizedText), 1);
        if (hasA1) {
            const std::string c = normalizedWord + adjacentNormalized[0];
            searchJoined(c, std::max(Internals::characterCount(c), 3), 2);
        }
        if (hasA2) {
            const std::string c = normalizedWord + adjacentNormalized[0] + adjacentNormalized[1];
            if (Internals::characterCount(c) > 5) searchJoined(c, Internals::characterCount(c), 3);
        }
        std::string p = normalizedWord;
        for (std::size_t k = 0; k < std::min<std::size_t>(adjacentNormalized.size(), 3); ++k) {
            p += ' ';
            p += adjacentNormalized[k];
            // Spaced phrases may use one edit more than the cap for single words and joins.
            for (const auto& r : tree.search(p, radius(std::max(Internals::characterCount(p), 3), cap + 1)))
                keep(r.term, stringSimilarity(p, r.normalizedText), static_cast<int>(k) + 2);
        }
    }
    // At equal similarity the longer span comes first, and the stable sort leaves remaining ties
    // in lookup order, so results are repeatable for the same input order.
    std::stable_sort(found.begin(), found.end(), [](const CandidateMatch& a, const CandidateMatch& b) {
        if (a.similarity != b.similarity) return a.similarity > b.similarity;
        return a.spanLength > b.spanLength;
    });
    return found;
}

// MARK: The acoustic judge

VocabularyRescorerInternals::CTCMatchResult VocabularyRescorerInternals::evaluateCTCMatch(
    const Rescorer& rescorer, const CTCMatchCandidate& candidate, const CtcLogProbs& logProbs, double frameDuration,
    float cbw, double marginSeconds) {
    // Infinite and NaN scores become empty optionals in the fields kept for evidence, while the
    // plain score fields keep the raw value.
    const auto finite = [](float value) { return std::isfinite(value) ? std::optional<float>(value) : std::nullopt; };
    // Frame quotients of the caller's finite times fit 64 bits; the window is clipped to the matrix.
    const auto margin = static_cast<std::int64_t>(marginSeconds / frameDuration);
    const std::int64_t frames = static_cast<std::int64_t>(logProbs.size());
    // Times are truncated to whole frames before the margin widens them. With 0.08 s frames and a
    // 0.5 s margin, a span of 2.1 to 2.5 s starts at 26 - 6 = 20 and ends at 31 + 6 = 37.
    const std::int64_t from = std::max<std::int64_t>(0, static_cast<std::int64_t>(candidate.spanStartTime / frameDuration) - margin);
    const std::int64_t to = std::min(static_cast<std::int64_t>(candidate.spanEndTime / frameDuration) + margin, frames);
    // Start and end are bounded in 64 bits before the casts, so a span far outside the audio
    // cannot wrap around when narrowed to int.
    const int startFrame = static_cast<int>(std::min<std::int64_t>(from, frames));
    const int endFrame = static_cast<int>(std::max<std::int64_t>(to, std::numeric_limits<int>::min()));
    // All token sequences are scored over this same window. Scores from different windows could
    // not be compared fairly.
    const auto score = [&](const std::vector<int>& tokens) {
        return rescorer.spotter_.ctcWordSpotConstrained(logProbs, tokens, startFrame, endFrame).score;
    };

    // The term is scored before the tokenizer check, so a result without a comparison still
    // reports the term's raw score.
    float vocabScore = score(candidate.vocabTokens);
    const auto& tokenizer = rescorer.ctcTokenizer_;
    if (!tokenizer) {
        if (rescorer.debugMode_)
            rescorer.logger_.debug("  [WARN] No tokenizer - skipping CTC comparison for '" + candidate.originalPhrase +
                                   "'");
        const float inf = -std::numeric_limits<float>::infinity();
        return {false, false, inf, vocabScore, finite(vocabScore), std::nullopt, std::nullopt, candidate.vocabTerm,
                "No tokenizer available"};
    }

    // This length must follow whichever tokenization wins below, because the boost is worked out
    // from it.
    std::size_t chosenLength = candidate.vocabTokens.size();
    bool noBoundary = false;
    // The term is encoded again with the last flag off, the form the debug output calls
    // "no-boundary". It is scored only if it differs from the supplied tokens, and it replaces
    // them only with a strictly better score.
    const auto alternative = tokenizer->bpeTokenizer().encode(candidate.vocabTerm, false, false);
    if (!alternative.empty() && alternative != candidate.vocabTokens) {
        const float alternativeScore = score(alternative);
        if (alternativeScore > vocabScore) {
            vocabScore = alternativeScore;
            chosenLength = alternative.size();
            noBoundary = true;
        }
    }

    const auto originalTokens = tokenizer->bpeTokenizer().encode(candidate.originalPhrase, false, true);
    if (originalTokens.empty()) {
        if (rescorer.debugMode_)
            rescorer.logger_.debug("  [WARN] Empty tokens for '" + candidate.originalPhrase + "' - skipping");
        const float inf = -std::numeric_limits<float>::infinity();
        return {false, false, inf, vocabScore, finite(vocabScore), std::nullopt, std::nullopt, candidate.vocabTerm,
                "Empty tokens for original phrase"};
    }
    const float originalScore = score(originalTokens);
    // Only the vocabulary side gets the boost, so it states how much worse the term may score
    // acoustically and still win.
    const float boost = rescorer.config_.adaptiveCbw(cbw, static_cast<int>(chosenLength));
    const float boosted = vocabScore + boost;
    // The comparison is strict, so a tie keeps the original. With an original at -4.0 and a term
    // at -6.0, a boost of 3.0 gives -3.0 and replaces, while a boost of 2.0 gives -4.0 and does
    // not.
    const bool replace = originalScore < boosted;

    if (rescorer.debugMode_) {
        const auto& log = rescorer.logger_;
        log.debug("  " + std::string(candidate.spanLength >= 2 ? "[MULTI] " : "") + "'" + candidate.originalPhrase +
                  "' vs '" + candidate.vocabTerm + "' (sim=" + fixed2(candidate.similarity) +
                  ", span=" + std::to_string(candidate.spanLength) + ")");
        log.debug("    TDT span: [" + fixed2(candidate.spanStartTime) + "-" + fixed2(candidate.spanEndTime) + "s]");
        log.debug("    CTC('" + candidate.originalPhrase + "'): " + fixed2(originalScore));
        const std::string boostText =
            rescorer.config_.useAdaptiveThresholds
                ? "adaptive=" + fixed2(boost) + " (base=" + shortestText(cbw) +
                      ", tokens=" + std::to_string(chosenLength) + ")"
                : fixed2(cbw);
        log.debug("    CTC('" + candidate.vocabTerm + "' [" + (noBoundary ? "no-boundary" : "boundary") +
                  "]): " + fixed2(vocabScore) + " + cbw=" + boostText + " = " + fixed2(boosted));
        log.debug(replace ? "    -> REPLACE (vocab > original)" : "    -> KEEP (vocab <= original)");
    }

    // Only the first word of the span guides the capitalization of the replacement. A phrase with
    // no pieces falls back to the whole text.
    const auto pieces = splitOnSpaces(candidate.originalPhrase);
    const std::string first = pieces.empty() ? candidate.originalPhrase : pieces.front();
    // The " > " and " <= " separators are more than decoration: nonNumericComparisonReason
    // searches for them to tell a scored reason from a fixed message.
    const std::string reason = std::string(candidate.spanLength < 2 ? "CTC-vs-CTC" : "CTC-vs-CTC (multi-word)") +
                               ": '" + candidate.vocabTerm + "'=" + fixed2(boosted) + (replace ? " > " : " <= ") +
                               "'" + candidate.originalPhrase + "'=" + fixed2(originalScore);
    // The fields are positional. The boosted score drives the verdict, while the raw score and the
    // boost travel separately so that evidence can show both parts.
    return {replace,
            true,
            originalScore,
            boosted,
            finite(vocabScore),
            finite(originalScore),
            finite(boost),
            preserveCapitalization(first, candidate.vocabTerm),
            reason};
}

// MARK: Guards

float VocabularyRescorerInternals::checkLengthRatioRules(const Rescorer& rescorer, const std::string& normalizedWord,
                                                         const std::string& vocabTerm, float currentSimilarity,
                                                         float minSimilarity) {
    const int wordLength = Internals::characterCount(normalizedWord);
    // The word is counted after normalization but the term as the caller passes it. An empty term
    // yields infinity or NaN, and the negated test below then leaves the minimum unchanged.
    const float ratio = static_cast<float>(wordLength) / static_cast<float>(Internals::characterCount(vocabTerm));
    // Both conditions must hold for a raise: the word is under three quarters of the term's length
    // and is short in itself. Six characters against eight is exactly 0.75 and does not count as
    // too short.
    if (!(ratio < 0.75f) || wordLength > ContextBiasingConstants::shortWordMaxLength) return minSimilarity;
    const float raised = std::max(minSimilarity, ContextBiasingConstants::shortWordSimilarity);
    // The message appears only when the raise can matter, that is when the match would have met
    // the old minimum.
    if (raised != minSimilarity && currentSimilarity >= minSimilarity && rescorer.debugMode_)
        rescorer.logger_.debug("    [LENGTH] '" + normalizedWord + "' too short (ratio=" + fixed2(ratio) +
                               "), raising threshold to " + fixed2(raised));
    return raised;
}

// The last argument is used as a threshold: both passes hand in their current minimum and read the
// second member back as the new one. A single stopword sets the first member, which vetoes the
// match. Longer spans are never vetoed here, only held to a higher threshold.
std::pair<bool, float> VocabularyRescorerInternals::checkStopwordRules(const Rescorer& rescorer,
                                                                       const std::string& normalizedWord,
                                                                       int spanLength,
                                                                       const std::vector<std::string>& spanWords,
                                                                       const std::string& vocabTerm,
                                                                       float currentSimilarity) {
    if (spanLength == 1) {
        if (!stopwords().contains(normalizedWord)) return {false, currentSimilarity};
        if (rescorer.debugMode_)
            rescorer.logger_.debug("    [STOPWORD] '" + normalizedWord + "' is a stopword, skipping replacement with '" +
                                   vocabTerm + "'");
        return {true, currentSimilarity};
    }
    // One stopword anywhere in the span is enough to raise the threshold, since such a span would
    // swallow an ordinary word of the sentence.
    const bool any = std::any_of(spanWords.begin(), spanWords.end(),
                                 [](const std::string& word) { return multiWordStopwords().contains(word); });
    if (!any) return {false, currentSimilarity};
    const float raised = std::max(currentSimilarity, ContextBiasingConstants::stopwordSpanSimilarity);
    if (rescorer.debugMode_)
        rescorer.logger_.debug("    [STOPWORD] span '" + joined(spanWords, 0, spanWords.size()) +
                               "' contains stopword, raising threshold to " + fixed2(raised));
    return {false, raised};
}

// This wider set serves single words and the spotter rescue. It is built once, on first use, and
// matches exact lower-case strings, so callers must pass normalized words.
const VocabularyRescorerInternals::StringSet& VocabularyRescorerInternals::stopwords() {
    static const StringSet words{
        "a",     "an",    "the",    "some",   "any",     "no",      "every", "each",  "all",   "and",  "or",
        "but",   "so",    "if",     "then",   "than",    "as",      "in",    "on",    "at",    "to",   "for",
        "of",    "with",  "by",     "from",   "up",      "down",    "out",   "about", "into",  "over", "after",
        "before", "between", "under", "is",   "are",     "was",     "were",  "be",    "been",  "being", "am",
        "have",  "has",   "had",    "do",     "does",    "did",     "will",  "would", "can",   "could", "go",
        "goes",  "went",  "come",   "comes",  "came",    "get",     "got",   "take",  "took",  "make", "made",
        "say",   "said",  "see",    "saw",    "know",    "knew",    "think", "thought", "i",   "you",  "he",
        "she",   "it",    "we",     "they",   "me",      "him",     "her",   "us",    "them",  "my",   "your",
        "his",   "its",   "our",    "their",  "this",    "that",    "these", "those", "who",   "what", "which",
        "where", "when",  "how",    "why",    "just",    "also",    "only",  "even",  "still", "now",  "here",
        "there", "very",  "well",   "back",   "way",     "own",     "new",   "old",   "good",  "great", "first",
        "last"};
    return words;
}

// Every word here is also in stopwords(), but common verbs and adjectives such as "go", "new" and
// "last" are left out. A span like "new york" therefore keeps its normal threshold, although "new"
// alone is vetoed.
const VocabularyRescorerInternals::StringSet& VocabularyRescorerInternals::multiWordStopwords() {
    static const StringSet words{
        "a",     "an",    "the",    "some",   "any",     "no",      "every", "each",  "all",   "and",  "or",
        "but",   "so",    "if",     "then",   "than",    "as",      "in",    "on",    "at",    "to",   "for",
        "of",    "with",  "by",     "from",   "up",      "down",    "out",   "about", "into",  "over", "after",
        "before", "between", "under", "is",   "are",     "was",     "were",  "be",    "been",  "being", "am",
        "have",  "has",   "had",    "do",     "does",    "did",     "will",  "would", "can",   "could", "i",
        "you",   "he",    "she",    "it",     "we",      "they",    "me",    "him",   "her",   "us",   "them",
        "my",    "your",  "his",    "its",    "our",     "their",   "this",  "that",  "these", "those", "who",
        "what",  "which", "where",  "when",   "how",     "why"};
    return words;
}

}  // namespace DuzudAdeve
