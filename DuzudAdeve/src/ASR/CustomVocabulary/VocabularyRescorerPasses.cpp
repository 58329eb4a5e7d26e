// The rescorer's two passes, the spotter rescue, arbitration of overlapping replacements, finalizing and
// the evidence records.
#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>

#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/ASR/CTC/CtcKeywordSpotterInternals.h"
#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using Internals = VocabularyRescorerInternals;
using Rescorer = VocabularyRescorer;

// Replaces transcript words with vocabulary terms when both the spelling and the audio support it.
// One pass walks the words and looks up similar terms, the other walks the terms and slides over
// the words, and small vocabularies can add candidates from keyword detections. Each route filters
// by text first, then sends survivors through judge, which scores them, records evidence and
// queues winners in a shared pending list. Nothing is changed until finalizeReplacements settles
// overlaps, edits the words and rebuilds the text. Word indices tie everything together, so the
// vectors of a pass must stay in step with the word timings.
const std::vector<int>* termTokens(const CustomVocabularyTerm& term) {
    // CTC ids take precedence whenever they are present. The plain ids are a fallback for absent
    // CTC ids, not for an empty list, which ends in nullptr and makes callers skip the term.
    const auto& ids = term.ctcTokenIds() ? term.ctcTokenIds() : term.tokenIds();
    if (!ids || ids->empty()) return nullptr;
    return &*ids;
}

// Consecutive positions: first 3 and count 2 give {3, 4}.
std::vector<int> indicesFrom(int first, int count) {
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) indices[static_cast<std::size_t>(k)] = first + k;
    return indices;
}

// Working data of one pass. Index i means the same transcript word in every per-word vector, so
// none of them may be filtered or reordered. The words member stays as transcribed, while
// modifiedWords takes the edits at the end.
struct PassState {
    std::vector<Internals::ModifiedWord> modifiedWords;
    std::set<int> replacedIndices;
    std::vector<Rescorer::RescoringResult> replacements;
    // Winners wait here instead of being applied at once, so that arbitration can compare all of
    // them whatever order they were found in.
    std::vector<Internals::PendingReplacement> pending;
    std::vector<std::string> words;       // as written
    std::vector<std::string> normalized;  // normalizeForSimilarity of each
    std::vector<std::vector<std::string>> characters;  // of each normalized word
};

// What the term-centric pass compares, made once per call rather than once per term: each span's
// normalized text and characters, and each word's joins with the words after it.
struct SpanTexts {
    struct Text {
        std::string normalized;
        std::vector<std::string> characters;
    };
    // The length is a direct index, so the largest span is four words. Raising the pass's limit of
    // 4 needs a larger array here.
    std::vector<std::array<std::optional<Text>, 5>> spans;  // [start][length]
    // Lengths up to three fit, which covers the two-word and three-word joins the pass asks for.
    std::vector<std::array<std::optional<std::vector<std::string>>, 4>> joins;  // [word][length]

    explicit SpanTexts(std::size_t words) : spans(words), joins(words) {}

    // Fills the slot on first request and reuses it for later terms. The key is only start and
    // length, so one SpanTexts must always be used with the same PassState, and start + length
    // must not exceed the word count. The outer vectors never grow, so returned references stay
    // valid.
    const Text& span(const PassState& state, int start, int length) {
        auto& slot = spans[static_cast<std::size_t>(start)][static_cast<std::size_t>(length)];
        if (!slot) {
            // The span is joined as written and normalized as a whole, unlike join, which glues
            // together words that were already normalized.
            const std::string text = Internals::joined(state.words, static_cast<std::size_t>(start),
                                                       static_cast<std::size_t>(length));
            std::string normalized = Internals::normalizeForSimilarity(text);
            auto characters = StringUtils::characters(normalized);
            slot = Text{std::move(normalized), std::move(characters)};
        }
        return *slot;
    }
    // Same caching as span, but the words are run together without spaces, so a term split in two
    // by the transcript can be compared as one word.
    const std::vector<std::string>& join(const PassState& state, int start, int length) {
        auto& slot = joins[static_cast<std::size_t>(start)][static_cast<std::size_t>(length)];
        if (!slot) {
            std::string text;
            for (int k = 0; k < length; ++k) text += state.normalized[static_cast<std::size_t>(start + k)];
            slot = StringUtils::characters(text);
        }
        return *slot;
    }
};

// Builds all per-word vectors in one loop, which is what keeps them equal in length. A word that
// normalizes to nothing keeps its place as an empty string.
PassState startPass(const std::vector<Rescorer::WordTiming>& wordTimings) {
    PassState state;
    for (const auto& word : wordTimings) {
        state.modifiedWords.push_back({word.word, word.startTime, word.endTime});
        state.words.push_back(word.word);
        state.normalized.push_back(Internals::normalizeForSimilarity(word.word));
        state.characters.push_back(StringUtils::characters(state.normalized.back()));
    }
    return state;
}

// Evaluates, records and, on a REPLACE verdict, keeps the candidate for arbitration.
void judge(const Rescorer& rescorer, Internals::CTCMatchCandidate candidate, const CtcLogProbs& logProbs,
           double frameDuration, float cbw, double marginSeconds, Internals::CandidateEvidenceCollector* evidence,
           std::vector<Internals::PendingReplacement>& pending) {
    auto result = Internals::evaluateCTCMatch(rescorer, candidate, logProbs, frameDuration, cbw, marginSeconds);
    // Evidence is written for rejected candidates too, and before the moves below empty the
    // candidate and the result.
    const auto id = Internals::recordCandidateEvidence(candidate, result, evidence);
    if (result.shouldReplace) {
        // Copied out first because the initializer list is evaluated left to right, and the
        // candidate has already been moved from by the time the last member is reached.
        const float similarity = candidate.similarity;
        pending.push_back({id, std::move(candidate), std::move(result), similarity});
    }
}

// The debug header both passes open with.
void logPassHeader(const AppLogger& log, const std::string& pass, const std::string& counts, double frameDuration,
                   float cbw, double marginSeconds, float minSimilarity) {
    log.debug("=== VocabularyRescorer (Constrained CTC - " + pass + ") ===");
    log.debug(counts);
    char line[64];
    std::snprintf(line, sizeof line, "Frame duration: %.4fs", frameDuration);
    log.debug(line);
    log.debug("CBW: " + shortestText(cbw) + ", Margin: " + shortestText(marginSeconds) +
              "s, MinSimilarity: " + shortestText(minSimilarity));
}

}  // namespace

// MARK: Word-centric pass

Rescorer::RescoreOutput VocabularyRescorerInternals::rescoreWithConstrainedCTCWordCentric(
    const Rescorer& rescorer, const std::string& transcript, const std::vector<WordTiming>& wordTimings,
    const CtcLogProbs& logProbs, double frameDuration, float cbw, double marginSeconds, float minSimilarity,
    CandidateEvidenceCollector* candidateEvidence) {
    // Without words or frames there is nothing to compare, so the transcript comes back untouched
    // rather than rebuilt from words.
    if (wordTimings.empty() || logProbs.empty()) return {transcript, {}, false, {}};
    const auto& log = rescorer.logger_;
    const auto& terms = rescorer.vocabulary_.terms;
    if (rescorer.debugMode_) {
        logPassHeader(log, "Word-Centric",
                      "Words: " + std::to_string(wordTimings.size()) + ", Frames: " + std::to_string(logProbs.size()) +
                          ", Vocab: " + std::to_string(terms.size()),
                      frameDuration, cbw, marginSeconds, minSimilarity);
        log.debug(rescorer.useBKTree_ ? "Mode: BK-tree O(W × log V)" : "Mode: Linear scan O(W × V)");
    }
    PassState state = startPass(wordTimings);
    const auto& vocabularySet = Internals::vocabularySet(rescorer);
    float searchFloor = minSimilarity;
    // The lowest minimum among the terms sets how widely the lookup searches. With a general
    // minimum of 0.8 and one term at 0.6 the floor is 0.6, and each term's own threshold still
    // applies to what is found.
    for (const auto& term : terms)
        if (term.minSimilarity()) searchFloor = std::min(searchFloor, *term.minSimilarity());
    const int n = static_cast<int>(wordTimings.size());

    for (int i = 0; i < n; ++i) {
        const std::string& normalizedWord = state.normalized[static_cast<std::size_t>(i)];
        if (normalizedWord.empty()) continue;
        std::vector<std::string> adjacent;
        // Up to three following words are offered, stopping at the first that normalizes to
        // nothing. Spans therefore hold at most four words, never cross such a gap and never run
        // past the end.
        for (int j = i + 1; j < std::min(n, i + 4); ++j) {
            if (state.normalized[static_cast<std::size_t>(j)].empty()) break;
            adjacent.push_back(state.normalized[static_cast<std::size_t>(j)]);
        }
        const auto candidates = findCandidateTermsForWord(rescorer, normalizedWord, adjacent, minSimilarity, searchFloor);
        if (candidates.empty()) continue;
        if (rescorer.debugMode_) {
            std::string line = "  '" + state.words[static_cast<std::size_t>(i)] + "' -> " +
                               std::to_string(candidates.size()) + " candidates: ";
            for (std::size_t k = 0; k < std::min<std::size_t>(candidates.size(), 5); ++k) {
                if (k > 0) line += ", ";
                line += candidates[k].term.text() + "(sim=" + fixed2(candidates[k].similarity) +
                        ", span=" + std::to_string(candidates[k].spanLength) + ")";
            }
            log.debug(line);
        }
        // Every match is tried, not just the best one. The same word or term may win several
        // times, and arbitration later picks among them.
        for (const auto& match : candidates) {
            const auto& term = match.term;
            if (Internals::characterCount(term.text()) < rescorer.vocabulary_.minTermLength) continue;
            const auto* tokens = termTokens(term);
            if (!tokens) continue;
            const int span = match.spanLength;
            // The phrase as written goes to the tokenizer and the evidence, while the normalized
            // phrase is used for the text checks.
            const std::string spanText = joined(state.words, static_cast<std::size_t>(i), static_cast<std::size_t>(span));
            const std::string normalizedSpan =
                joined(state.normalized, static_cast<std::size_t>(i), static_cast<std::size_t>(span));
            // The text already says the term apart from what normalization removes, so there is
            // nothing to replace.
            if (normalizedSpan == normalizeForSimilarity(term.text())) continue;
            // A phrase that is itself in the vocabulary is not turned into a different term. With
            // "Rust" and "Trust" both listed, a transcribed "trust" stays, unless it is also one
            // of the forms of the term being tried.
            if (vocabularySet.contains(normalizedSpan)) {
                const auto forms = buildNormalizedForms(rescorer, term);
                const bool own = std::any_of(forms.begin(), forms.end(),
                                             [&](const NormalizedForm& f) { return f.normalized == normalizedSpan; });
                if (!own) {
                    if (rescorer.debugMode_)
                        log.debug("  Skipping '" + term.text() + "': phrase '" + spanText + "' matches another vocab term");
                    continue;
                }
            }
            float minimum = term.minSimilarity().value_or(minSimilarity);
            // Spans of two or more words need at least 0.55, even for a term with a looser
            // minimum: 0.40 becomes 0.55, while 0.70 stays.
            if (span >= 2 && !(minimum > 0.55f)) minimum = 0.55f;
            const std::vector<std::string> spanWords(state.normalized.begin() + i, state.normalized.begin() + i + span);
            // For one word the length rule may raise the minimum and a stopword ends the attempt.
            // For longer spans a stopword only raises the minimum, so the second member of the
            // pair is used instead of the first.
            if (span == 1) {
                minimum = checkLengthRatioRules(rescorer, normalizedWord, term.text(), match.similarity, minimum);
                if (checkStopwordRules(rescorer, normalizedWord, 1, spanWords, term.text(), minimum).first) continue;
            } else {
                minimum = checkStopwordRules(rescorer, normalizedWord, span, spanWords, term.text(), minimum).second;
            }
            // The lookup tested only the basic threshold. The rules above may have raised it
            // since, so the match has to pass again.
            if (match.similarity < minimum) continue;
            const auto indices = indicesFrom(i, span);
            // The alias stays empty because the lookup returns only the term, not the form that
            // matched. Time runs from the start of the first word to the end of the last.
            CTCMatchCandidate candidate{Rescorer::CandidateOrigin::wordCentric,
                                        spanText,
                                        term.text(),
                                        std::nullopt,
                                        *tokens,
                                        match.similarity,
                                        span,
                                        indices,
                                        tokenRange(indices, wordTimings),
                                        wordTimings[static_cast<std::size_t>(i)].startTime,
                                        wordTimings[static_cast<std::size_t>(i + span - 1)].endTime};
            judge(rescorer, std::move(candidate), logProbs, frameDuration, cbw, marginSeconds, candidateEvidence,
                  state.pending);
        }
    }
    // This also runs with no winners, so the returned text is always the words joined again with
    // single spaces.
    return finalizeReplacements(rescorer, state.pending, state.modifiedWords, state.replacedIndices,
                                state.replacements, candidateEvidence);
}

// MARK: Term-centric pass

Rescorer::RescoreOutput VocabularyRescorerInternals::rescoreWithConstrainedCTCTermCentric(
    const Rescorer& rescorer, const std::string& transcript, const std::vector<WordTiming>& wordTimings,
    const CtcLogProbs& logProbs, double frameDuration, float cbw, double marginSeconds, float minSimilarity,
    CandidateEvidenceCollector* candidateEvidence) {
    if (wordTimings.empty() || logProbs.empty()) return {transcript, {}, false, {}};
    const auto& log = rescorer.logger_;
    const auto& terms = rescorer.vocabulary_.terms;
    if (rescorer.debugMode_)
        logPassHeader(log, "Term-Centric",
                      "Words: " + std::to_string(wordTimings.size()) + ", Frames: " + std::to_string(logProbs.size()),
                      frameDuration, cbw, marginSeconds, minSimilarity);
    PassState state = startPass(wordTimings);
    const auto& vocabularySet = Internals::vocabularySet(rescorer);
    const int n = static_cast<int>(wordTimings.size());
    const auto& norm = state.normalized;
    // Declared outside the term loop so that spans and joins computed for one term are reused by
    // all later ones.
    SpanTexts texts(wordTimings.size());
    const auto at = [](int index) { return static_cast<std::size_t>(index); };

    for (std::size_t termIndex = 0; termIndex < terms.size(); ++termIndex) {
        const auto& term = terms[termIndex];
        // Prepared entries are addressed by the term's position in the vocabulary, so this index
        // must not come from a filtered or sorted list.
        const auto& entry = prepared(rescorer, termIndex);
        if (entry.characterCount < rescorer.vocabulary_.minTermLength) {
            if (rescorer.debugMode_)
                log.debug("  Skipping '" + term.text() + "': too short (" + std::to_string(entry.characterCount) +
                          " < " + std::to_string(rescorer.vocabulary_.minTermLength) + " chars)");
            continue;
        }
        const auto* tokens = termTokens(term);
        if (!tokens || entry.forms.empty()) continue;
        const float termMinimum = term.minSimilarity().value_or(minSimilarity);
        // The same 0.55 floor for spans of several words as in the word-centric pass.
        const float spanMinimum = termMinimum > 0.55f ? termMinimum : 0.55f;
        std::vector<std::size_t> multi;
        std::vector<std::size_t> single;
        // Multi-word and single-word forms take different routes below. The lists hold positions
        // rather than copies, because forms and formCharacters share one index.
        for (std::size_t f = 0; f < entry.forms.size(); ++f) (entry.forms[f].wordCount > 1 ? multi : single).push_back(f);
        // The best of the forms; a later form wins only when strictly more similar.
        const auto best = [&](const std::vector<std::size_t>& forms, const std::vector<std::string>& characters,
                              float& similarity, std::optional<std::string>& alias) {
            // Similarity and alias are passed by reference and build on earlier calls, so a later
            // call reports an improvement only if it beats everything tried before. A form that
            // scores 0 never sets an alias.
            bool improved = false;
            for (const std::size_t f : forms) {
                const float s = characterSimilarity(characters, entry.formCharacters[f]);
                if (s > similarity) {
                    similarity = s;
                    alias = entry.forms[f].matchedAlias;
                    improved = true;
                }
            }
            return improved;
        };

        if (!multi.empty()) {
            int smallest = entry.forms[multi.front()].wordCount;
            int largest = smallest;
            for (const std::size_t f : multi) {
                smallest = std::min(smallest, entry.forms[f].wordCount);
                largest = std::max(largest, entry.forms[f].wordCount);
            }
            if (smallest >= 5) continue;  // no span can hold such a form; the whole term is passed over
            // One extra word is allowed so that a term can match when the transcript split one of
            // its words: forms of two words are tried on spans of two and three. The limit of four
            // matches the cache.
            for (int length = smallest; length <= std::min(largest + 1, 4); ++length) {
                if (length > n) break;
                for (int s = 0; s + length <= n; ++s) {
                    const auto& spanTexts = texts.span(state, s, length);
                    const std::string& normalizedSpan = spanTexts.normalized;
                    // Punctuation or other text that normalizes to nothing cannot resemble a term.
                    if (normalizedSpan.empty()) continue;
                    const std::string spanText = joined(state.words, at(s), at(length));
                    float similarity = 0;
                    std::optional<std::string> alias;
                    best(multi, spanTexts.characters, similarity, alias);
                    // The span already reads as the term itself. A span equal to one of its
                    // aliases goes on, so that the alias can be replaced by the term.
                    if (normalizedSpan == entry.normalizedText) continue;
                    // Other vocabulary entries are protected, but the term's own forms are in the
                    // same set and must not block themselves.
                    if (vocabularySet.contains(normalizedSpan) && !entry.formSet.contains(normalizedSpan)) {
                        if (rescorer.debugMode_)
                            log.debug("  [MULTI] Skipping '" + term.text() + "': phrase '" + spanText +
                                      "' matches another vocab term");
                        continue;
                    }
                    // Only spelling has been checked so far. Stopping here saves the much costlier
                    // acoustic scoring for most spans.
                    if (similarity < spanMinimum) continue;
                    const auto indices = indicesFrom(s, length);
                    judge(rescorer,
                          {Rescorer::CandidateOrigin::termCentricMultiWord, spanText, term.text(), alias, *tokens,
                           similarity, length, indices, tokenRange(indices, wordTimings),
                           wordTimings[at(s)].startTime, wordTimings[at(s + length - 1)].endTime},
                          logProbs, frameDuration, cbw, marginSeconds, candidateEvidence, state.pending);
                }
            }
        }

        // A term with both kinds of form runs this part as well, and overlapping winners from the
        // two parts are settled in arbitration.
        if (!single.empty()) {
            for (int i = 0; i < n; ++i) {
                const std::string& word = norm[at(i)];
                if (word.empty() || word == entry.normalizedText) continue;
                if (vocabularySet.contains(word) && !entry.formSet.contains(word)) {
                    if (rescorer.debugMode_)
                        log.debug("  Skipping '" + term.text() + "': word '" + state.words[at(i)] +
                                  "' matches another vocab term");
                    continue;
                }
                float similarity = 0;
                std::optional<std::string> alias;
                best(single, state.characters[at(i)], similarity, alias);
                int span = 1;
                // The second neighbour needs the first, so a join always covers words that follow
                // directly on each other.
                const bool hasNext1 = i + 1 < n && !norm[at(i + 1)].empty();
                const bool hasNext2 = hasNext1 && i + 2 < n && !norm[at(i + 2)].empty();
                // A neighbour that alone matches a form at 0.9 or better is probably the term
                // itself. Joining it to this word would swallow a word that does not belong to it.
                const auto resembles = [&](int index) {
                    return std::any_of(single.begin(), single.end(), [&](std::size_t f) {
                        return characterSimilarity(state.characters[at(index)], entry.formCharacters[f]) >= 0.9f;
                    });
                };
                // The call to best stands last on purpose: it changes similarity and alias, so it
                // must run only after the other conditions have passed. Terms under four
                // characters are not tried against two joined words.
                if (hasNext1 && entry.characterCount >= 4 && !resembles(i + 1) &&
                    best(single, texts.join(state, i, 2), similarity, alias))
                    span = 2;
                // Three words must beat the better of one and two. With scores of 0.60, 0.80 and
                // 0.75 the span stays at two words. This wider join is reserved for terms of at
                // least eight characters.
                if (hasNext2 && entry.characterCount >= 8 && !resembles(i + 1) && !resembles(i + 2) &&
                    best(single, texts.join(state, i, 3), similarity, alias))
                    span = 3;
                // Only the best span of each word is judged for a term, and its length decides
                // which minimum applies.
                float minimum = span >= 2 ? spanMinimum : termMinimum;
                const std::vector<std::string> spanWords(norm.begin() + i, norm.begin() + i + span);
                if (span == 1) {
                    minimum = checkLengthRatioRules(rescorer, word, term.text(), similarity, minimum);
                    if (checkStopwordRules(rescorer, word, 1, spanWords, term.text(), minimum).first) continue;
                } else {
                    minimum = checkStopwordRules(rescorer, word, span, spanWords, term.text(), minimum).second;
                }
                // Tested after the rules because they may have raised the minimum for a short word
                // or a span with a stopword.
                if (similarity < minimum) continue;
                const auto indices = indicesFrom(i, span);
                const std::string spanText = span == 1 ? state.words[at(i)] : joined(state.words, at(i), at(span));
                judge(rescorer,
                      {Rescorer::CandidateOrigin::termCentricSingleWord, spanText, term.text(), alias, *tokens,
                       similarity, span, indices, tokenRange(indices, wordTimings), wordTimings[at(i)].startTime,
                       wordTimings[at(i + span - 1)].endTime},
                      logProbs, frameDuration, cbw, marginSeconds, candidateEvidence, state.pending);
            }
        }
    }

    // The rescue runs only for vocabularies of up to ten terms. It adds to the same pending list,
    // so its candidates compete with those of the pass and get no priority of their own.
    if (rescorer.config_.spotterRescueEnabled && terms.size() <= 10)
        collectSpotterAnchoredCandidates(rescorer, wordTimings, logProbs, frameDuration, cbw, marginSeconds,
                                         vocabularySet, state.pending, candidateEvidence);
    return finalizeReplacements(rescorer, state.pending, state.modifiedWords, state.replacedIndices,
                                state.replacements, candidateEvidence);
}

// MARK: Spotter rescue

void VocabularyRescorerInternals::collectSpotterAnchoredCandidates(
    const Rescorer& rescorer, const std::vector<WordTiming>& wordTimings, const CtcLogProbs& logProbs,
    double frameDuration, float cbw, double marginSeconds, const StringSet& vocabularyNormalizedSet,
    std::vector<PendingReplacement>& pendingReplacements, CandidateEvidenceCollector* candidateEvidence) {
    auto detections =
        CtcKeywordSpotterInternals::detections(rescorer.spotter_, logProbs, frameDuration, rescorer.vocabulary_, -10.0f);
    if (detections.empty()) return;
    // Best score first, so that when detections share a term and a span the strongest one claims
    // the key below.
    std::stable_sort(detections.begin(), detections.end(),
                     [](const KeywordDetection& a, const KeywordDetection& b) { return a.score > b.score; });
    const auto& log = rescorer.logger_;
    std::set<std::string> seen;
    for (const auto& detection : detections) {
        const auto& term = detection.term;
        if (Internals::characterCount(term.text()) < rescorer.vocabulary_.minTermLength) continue;
        // Detection times are turned into word positions. If no word overlaps, the nearest one
        // within half a second is taken.
        const auto span = wordIndices(rescorer, wordTimings, detection.startTime, detection.endTime, 0.5);
        if (span.empty() || span.size() > 4) continue;
        // The key joins the lower-cased term, the first word and the word count, such as
        // "rust:3:2". Since spans are consecutive, those three identify the attempt fully.
        const std::string key =
            term.textLowercased() + ":" + std::to_string(span.front()) + ":" + std::to_string(span.size());
        // The key is claimed before the remaining checks, so a weaker repeat is dropped even if
        // the first attempt is rejected. The outcome would depend on the same words anyway.
        if (!seen.insert(key).second) continue;
        std::vector<std::string> words;
        for (int index : span) words.push_back(wordTimings[static_cast<std::size_t>(index)].word);
        const std::string spanText = joined(words, 0, words.size());
        const std::string normalizedSpan = normalizeForSimilarity(spanText);
        const auto forms = buildNormalizedForms(rescorer, term);
        StringSet formSet;
        for (const auto& form : forms) formSet.insert(form.normalized);
        if (vocabularyNormalizedSet.contains(normalizedSpan) && !formSet.contains(normalizedSpan)) continue;
        // Stricter than the passes: a span that already equals any form of the term, aliases
        // included, is left alone.
        if (normalizedSpan == normalizeForSimilarity(term.text()) || formSet.contains(normalizedSpan)) continue;
        const auto* tokens = termTokens(term);
        if (!tokens) continue;
        std::vector<std::string> spanWords;
        for (const auto& word : words) spanWords.push_back(normalizeForSimilarity(word));
        const auto& stop = stopwords();
        // One word is skipped if it is a stopword, but a longer span only if all its words are. A
        // name next to an "of" or "the" can still be rescued.
        if (spanWords.size() == 1 ? stop.contains(spanWords.front())
                                  : std::all_of(spanWords.begin(), spanWords.end(),
                                                [&](const std::string& w) { return stop.contains(w); }))
            continue;
        float similarity = 0;
        std::optional<std::string> alias;
        for (const auto& form : forms) {
            // The whole span is compared with each form, and the first form with the highest
            // similarity supplies the alias.
            const float s = stringSimilarity(normalizedSpan, form.normalized);
            if (s > similarity) {
                similarity = s;
                alias = form.matchedAlias;
            }
        }
        float floor = span.size() == 1 ? rescorer.config_.spotterRescueMinSimilarity
                                       : rescorer.config_.spotterRescueMultiWordMinSimilarity;
        // A term's own minimum can raise the rescue floor but not lower it. With a floor of 0.50,
        // a term minimum of 0.70 gives 0.70 and one of 0.30 leaves 0.50.
        if (term.minSimilarity() && *term.minSimilarity() > floor) floor = *term.minSimilarity();
        if (similarity < floor) {
            if (rescorer.debugMode_)
                log.debug("  [SPOTTER-RESCUE] Skipping '" + term.text() + "' over '" + spanText + "': similarity " +
                          fixed2(similarity) + " < floor " + fixed2(floor) + " (span=" + std::to_string(span.size()) +
                          ")");
            continue;
        }
        // The scoring window comes from the chosen words, not from the detection's own times, so
        // both phrases are judged over the audio of the text that would be replaced.
        judge(rescorer,
              {Rescorer::CandidateOrigin::spotterRescue, spanText, term.text(), alias, *tokens, similarity,
               static_cast<int>(span.size()), span, tokenRange(span, wordTimings),
               wordTimings[static_cast<std::size_t>(span.front())].startTime,
               wordTimings[static_cast<std::size_t>(span.back())].endTime},
              logProbs, frameDuration, cbw, marginSeconds, candidateEvidence, pendingReplacements);
        // Printed for every judged candidate whatever the verdict, so this line does not mean that
        // a replacement was made.
        if (rescorer.debugMode_)
            log.debug("  [SPOTTER-RESCUE] '" + spanText + "' → '" + term.text() + "' spotter=" +
                      fixed2(detection.score) + ", sim=" + fixed2(similarity));
    }
}

// Maps a time range to consecutive word positions, first by overlap and otherwise by the nearest
// word within fallbackRadius seconds. An empty list means no word fits. Callers rely on the
// positions being consecutive, since first word and count then describe the span.
std::vector<int> VocabularyRescorerInternals::wordIndices(const Rescorer& rescorer, const std::vector<WordTiming>& words,
                                                          double start, double end, double fallbackRadius) {
    // The negated comparison also rejects NaN times and ranges of zero length.
    if (words.empty() || !(start < end)) return {};
    std::vector<int> collected;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Touching edges count as overlap. For a detection of 1.0 to 1.5 s, words at 0.6–1.0 and
        // 1.0–1.4 are taken, and one starting at 1.6 ends the search.
        if (words[i].endTime < start) continue;
        // Stopping early relies on the words being ordered by start time.
        if (words[i].startTime > end) break;
        collected.push_back(static_cast<int>(i));
    }
    if (!collected.empty()) {
        // Skipped words can leave holes when end times are uneven, so only the first unbroken run
        // is returned: {2, 3, 5} becomes {2, 3}.
        std::size_t run = 1;
        while (run < collected.size() && collected[run] == collected[run - 1] + 1) ++run;
        collected.resize(run);
        return collected;
    }
    // No word overlaps, so the middle of the detection is compared with the middle of each word.
    const auto nearest = nearestWord(words, (start + end) / 2);
    if (!nearest) return {};
    const auto& [index, distance] = *nearest;
    const std::string& word = words[static_cast<std::size_t>(index)].word;
    char line[160];
    if (distance <= fallbackRadius) {
        if (rescorer.debugMode_) {
            std::snprintf(line, sizeof line, "  [SPOTTER-RESCUE] detection %.2f–%.2fs overlaps no word; using nearest '",
                          start, end);
            std::string text = line + word;
            std::snprintf(line, sizeof line, "' (%.2fs away)", distance);
            rescorer.logger_.debug(text + line);
        }
        return {index};
    }
    if (rescorer.debugMode_) {
        std::snprintf(line, sizeof line, "  [SPOTTER-RESCUE] detection %.2f–%.2fs overlaps no word; nearest '", start,
                      end);
        std::string text = line + word;
        std::snprintf(line, sizeof line, "' is %.2fs away (> %.2fs), skipped", distance, fallbackRadius);
        rescorer.logger_.debug(text + line);
    }
    return {};
}

// Distance is measured between midpoints: a word from 2.0 to 2.4 s is 0.3 s away from a centre of
// 2.5 s. The strict comparison gives ties to the earlier word, and only an empty list returns
// nothing.
std::optional<std::pair<int, double>> VocabularyRescorerInternals::nearestWord(const std::vector<WordTiming>& words,
                                                                               double center) {
    std::optional<std::pair<int, double>> nearest;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const double distance = std::abs((words[i].startTime + words[i].endTime) / 2 - center);
        if (!nearest || distance < nearest->second) nearest = {static_cast<int>(i), distance};
    }
    return nearest;
}

// Merges the token ranges of the words into one, or returns nothing if that would not be exact.
// Every word needs a range, and each must begin where the last ended: 3–5 and 5–8 give 3–8, while
// 3–5 and 6–8 give nothing.
std::optional<VocabularyRescorer::Range> VocabularyRescorerInternals::tokenRange(const std::vector<int>& indices,
                                                                                 const std::vector<WordTiming>& words) {
    if (indices.empty()) return std::nullopt;
    std::optional<Range> range;
    for (std::size_t k = 0; k < indices.size(); ++k) {
        const int index = indices[k];
        if (index < 0 || static_cast<std::size_t>(index) >= words.size()) return std::nullopt;
        // Positions must rise by exactly one, otherwise the merged range would cover words outside
        // the span.
        if (k > 0 && index != indices[k - 1] + 1) return std::nullopt;
        const auto& own = words[static_cast<std::size_t>(index)].tokenRange;
        if (!own) return std::nullopt;
        if (!range) {
            range = *own;
        } else {
            if (own->lowerBound != range->upperBound) return std::nullopt;
            range->upperBound = own->upperBound;
        }
    }
    return range;
}

// MARK: Evidence

std::optional<int> VocabularyRescorerInternals::recordCandidateEvidence(const CTCMatchCandidate& candidate,
                                                                        const CTCMatchResult& result,
                                                                        CandidateEvidenceCollector* collector) {
    // Collecting evidence is optional. Without a collector the pending replacement carries no id,
    // and finalizing has no record to update.
    if (!collector) return std::nullopt;
    // The id is the record's position at the time it is added. It links the pending replacement to
    // its record when outcomes are settled later.
    const int id = static_cast<int>(collector->candidates.size());
    const auto& span = candidate.spanIndices;
    bool contiguous = !span.empty();
    for (std::size_t k = 1; k < span.size() && contiguous; ++k) contiguous = span[k] == span[k - 1] + 1;
    Range wordRange;
    std::optional<Range> textRange;
    if (contiguous) {
        // The upper bound is exclusive: words 2 and 3 give 2–4. For a span with holes the range
        // keeps its default value and no text range is sought.
        wordRange = {span.front(), span.back() + 1};
        const auto& ranges = collector->baseWordUTF8Ranges;
        bool located = span.front() >= 0 && static_cast<std::size_t>(span.back()) < ranges.size();
        // Every word needs a known place in the base text. One missing range drops the text range
        // as a whole, even if both ends are known.
        for (int index : span)
            if (located && !ranges[static_cast<std::size_t>(index)]) located = false;
        if (located) {
            const Range whole{ranges[static_cast<std::size_t>(span.front())]->lowerBound,
                              ranges[static_cast<std::size_t>(span.back())]->upperBound};
            const auto text = substring(collector->baseText, whole);
            // The slice of base text must normalize to the same phrase. If the text and the words
            // disagree, the record has no range rather than one that points at other text.
            if (text && normalizeForSimilarity(*text) == normalizeForSimilarity(candidate.originalPhrase))
                textRange = whole;
        }
    }
    const auto finite = [](const std::optional<float>& v) {
        return v && std::isfinite(*v) ? v : std::nullopt;
    };
    const auto finiteTime = [](double t) { return std::isfinite(t) ? std::optional<double>(t) : std::nullopt; };
    const bool passed = result.comparisonWasPerformed && result.shouldReplace;
    using Outcome = Rescorer::LegacyApplicationOutcome;
    // Applied is provisional here, because overlaps have not been settled yet.
    // reconcileLegacyOutcomes corrects it once arbitration is done.
    const Outcome outcome = !result.comparisonWasPerformed ? Outcome::unavailableEvidence
                            : passed                       ? Outcome::applied
                                                           : Outcome::rejectedByComparison;
    Rescorer::CandidateEvidence record;
    record.candidateID = id;
    record.origin = candidate.origin;
    record.basePhrase = candidate.originalPhrase;
    record.canonicalTerm = candidate.vocabTerm;
    record.matchedAlias = candidate.matchedAlias;
    record.similarity = candidate.similarity;
    record.rawVocabularyCTCScore = finite(result.rawVocabularyCTCScore);
    record.rawOriginalCTCScore = finite(result.rawOriginalCTCScore);
    record.effectiveBoost = finite(result.effectiveBoost);
    record.wordRange = wordRange;
    record.tokenRange = candidate.tokenRange;
    record.baseTextUTF8Range = textRange;
    record.startTime = finiteTime(candidate.spanStartTime);
    record.endTime = finiteTime(candidate.spanEndTime);
    record.comparisonPassed = passed;
    record.legacyOutcome = outcome;
    // A reason with numbers is kept only if all three values are finite, so the text never quotes
    // a score that the record itself leaves empty.
    const bool allScores = record.rawVocabularyCTCScore && record.rawOriginalCTCScore && record.effectiveBoost;
    record.reason = allScores ? result.reason
                              : nonNumericComparisonReason(result.reason, result.comparisonWasPerformed, passed);
    collector->candidates.push_back(std::move(record));
    return id;
}

// Swaps a reason that quotes scores for a plain sentence, recognizing it by the comparison signs
// that evaluateCTCMatch writes. Fixed messages such as "No tokenizer available" contain neither
// sign and pass through unchanged.
std::string VocabularyRescorerInternals::nonNumericComparisonReason(const std::string& legacyReason,
                                                                    bool comparisonWasPerformed,
                                                                    bool comparisonPassed) {
    const bool numeric =
        legacyReason.find(" > ") != std::string::npos || legacyReason.find(" <= ") != std::string::npos;
    if (!numeric) return legacyReason;
    if (!comparisonWasPerformed) return "CTC comparison unavailable: required finite score evidence was missing";
    return std::string("CTC comparison ") + (comparisonPassed ? "passed" : "rejected") +
           ": one or more finite diagnostic scores were unavailable";
}

// MARK: Arbitration and finalizing

std::vector<VocabularyRescorerInternals::PendingReplacement> VocabularyRescorerInternals::arbitratePendingReplacements(
    std::vector<PendingReplacement> pending, const std::set<int>& occupiedIndices) {
    // Similarities are grouped in steps of 0.05 so that tiny differences do not decide. Both 0.83
    // and 0.86 round to step 17, while 0.88 falls in step 18.
    const auto bucket = [](float similarity) { return std::lround(similarity / 0.05f); };
    // Higher step first, then the shorter span, then the exact similarity. Comparing rounded steps
    // keeps the order consistent, whereas a test for "within 0.05" would not be transitive and
    // would break the sort.
    std::stable_sort(pending.begin(), pending.end(), [&](const PendingReplacement& a, const PendingReplacement& b) {
        const long ba = bucket(a.similarity);
        const long bb = bucket(b.similarity);
        if (ba != bb) return ba > bb;
        // Within a step the shorter span wins because it changes less of the transcript: one word
        // at 0.83 goes before two words at 0.86.
        if (a.candidate.spanLength != b.candidate.spanLength) return a.candidate.spanLength < b.candidate.spanLength;
        return a.similarity > b.similarity;
    });
    std::set<int> occupied = occupiedIndices;
    std::vector<PendingReplacement> accepted;
    // Greedy choice in sorted order. A replacement that shares even one word with an accepted one
    // is dropped whole, never trimmed, so the accepted spans do not overlap.
    for (auto& replacement : pending) {
        const auto& span = replacement.candidate.spanIndices;
        if (std::any_of(span.begin(), span.end(), [&](int index) { return occupied.contains(index); })) continue;
        occupied.insert(span.begin(), span.end());
        accepted.push_back(std::move(replacement));
    }
    return accepted;
}

// Settles the pending list, writes the winners into modifiedWords and rebuilds the text. The
// words, the replaced positions and the replacement list are the caller's and are changed in
// place. Positions already in replacedIndices are treated as taken.
Rescorer::RescoreOutput VocabularyRescorerInternals::finalizeReplacements(
    const Rescorer& rescorer, const std::vector<PendingReplacement>& pendingReplacements,
    std::vector<ModifiedWord>& modifiedWords, std::set<int>& replacedIndices,
    std::vector<Rescorer::RescoringResult>& replacements, CandidateEvidenceCollector* candidateEvidence) {
    std::set<int> applied;
    for (const auto& accepted : arbitratePendingReplacements(pendingReplacements, replacedIndices)) {
        const auto& span = accepted.candidate.spanIndices;
        for (std::size_t k = 0; k < span.size(); ++k) {
            const auto index = static_cast<std::size_t>(span[k]);
            // The first word of the span receives the whole replacement and the others are
            // blanked, not erased, so later positions stay valid. Replacing words 4 and 5 puts the
            // term at 4 and leaves 5 empty.
            if (index < modifiedWords.size()) modifiedWords[index].word = k == 0 ? accepted.result.replacement : "";
            replacedIndices.insert(span[k]);
        }
        replacements.push_back({accepted.candidate.originalPhrase, accepted.result.originalScore,
                                accepted.result.replacement, accepted.result.boostedVocabScore, true,
                                accepted.result.reason});
        // Only winners that were recorded have an id. The set stays empty when no evidence is
        // collected.
        if (accepted.candidateID) applied.insert(*accepted.candidateID);
    }
    // Must follow the loop, since only now is it known which of the passed candidates survived
    // arbitration.
    if (candidateEvidence) reconcileLegacyOutcomes(candidateEvidence->candidates, applied);
    std::string text;
    // Blanked words are left out together with their separator, so a shortened span leaves no
    // double space.
    for (const auto& word : modifiedWords) {
        if (word.word.empty()) continue;
        if (!text.empty()) text.push_back(' ');
        text += word.word;
    }
    if (rescorer.debugMode_) {
        rescorer.logger_.debug("Final: " + text);
        rescorer.logger_.debug("Replacements: " + std::to_string(replacements.size()));
        rescorer.logger_.debug("===========================================");
    }
    return {text, replacements, !replacements.empty(), {}};
}

// Gives each candidate that passed the comparison its final outcome. If records 0 and 1 both
// passed over the same word and only 0 was accepted, 0 is applied and 1 is superseded by overlap.
// Rejected or unavailable records keep the outcome they were given when recorded.
void VocabularyRescorerInternals::reconcileLegacyOutcomes(std::vector<Rescorer::CandidateEvidence>& candidates,
                                                          const std::set<int>& appliedCandidateIDs) {
    for (auto& record : candidates)
        if (record.comparisonPassed)
            record.legacyOutcome = appliedCandidateIDs.contains(record.candidateID)
                                       ? Rescorer::LegacyApplicationOutcome::applied
                                       : Rescorer::LegacyApplicationOutcome::supersededByOverlap;
}

}  // namespace DuzudAdeve
