/*
 * Corrects a transcript with vocabulary terms that a CTC keyword spotter finds in the same audio.
 * boost fills in missing CTC tokens, runs the spotter and passes its detections to apply, which
 * edits the text without touching the audio. There the best detection of each term is kept, the
 * terms are put in a fixed order, and each one absent from the text replaces its most similar run
 * of words or, if enabled, is inserted at its estimated position. The edits build on one another,
 * so the order of the terms affects the result.
 */
#include "DuzudAdeve/ASR/CustomVocabulary/CanaryKeywordBooster.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "DuzudAdeve/src/ASR/CustomVocabulary/CanaryKeywordBoosterInternals.h"
#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/ASR/VocabularyText.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Lower case without punctuation (general category P*).
std::string withoutPunctuation(const std::string& text) {
    const std::string lower = platform::text::lowercased(text);
    std::string out;
    VocabularyText::forEachScalar(lower, [&](char32_t c, std::int32_t start, std::int32_t end) {
        // Only category P is dropped: "don't" becomes "dont", but symbols such as the plus signs
        // in "C++" remain, as do spaces. The offsets are bytes into `lower`, so whole UTF-8
        // sequences are copied.
        if ((U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) == 0)
            out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    });
    return out;
}

// What is kept of a term's best detection; the start time serves both to break ties and to place
// an insertion.
struct Remembered {
    CustomVocabularyTerm term;
    float score = 0;
    double startTime = 0;
};

}  // namespace

CanaryKeywordBooster::CanaryKeywordBooster(CtcKeywordSpotter spotter, std::shared_ptr<const CtcTokenizer> tokenizer,
                                           float minScore, float minSimilarity, float maxSimilarity, bool insertOnMiss,
                                           float insertScoreFloor)
    : spotter_(std::move(spotter)),
      tokenizer_(std::move(tokenizer)),
      minScore_(minScore),
      minSimilarity_(minSimilarity),
      maxSimilarity_(maxSimilarity),
      insertOnMiss_(insertOnMiss),
      insertScoreFloor_(insertScoreFloor) {}

// The upper similarity limit is fixed at 0.97 here; only the constructor lets a caller choose
// another.
CanaryKeywordBooster CanaryKeywordBooster::load(float minScore, float minSimilarity, bool insertOnMiss,
                                                float insertScoreFloor) {
    const auto folder = CtcModels::download(std::nullopt, CtcModelVariant::ctc110m, false);
    auto models = CtcModels::load(folder, CtcModelVariant::ctc110m);
    auto tokenizer = CtcTokenizer::load();
    return CanaryKeywordBooster(CtcKeywordSpotter(std::move(models), ContextBiasingConstants::defaultBlankId),
                                std::move(tokenizer), minScore, minSimilarity, 0.97f, insertOnMiss, insertScoreFloor);
}

CanaryKeywordBooster::Result CanaryKeywordBooster::boost(const std::string& transcript,
                                                         const std::vector<float>& audioSamples,
                                                         const CustomVocabularyContext& vocabulary) const {
    // Works on a copy, so the caller's vocabulary keeps its terms as they were. Terms that already
    // carry CTC tokens are not encoded again.
    CustomVocabularyContext tokenized = vocabulary;
    for (auto& term : tokenized.terms)
        if (!term.ctcTokenIds() || term.ctcTokenIds()->empty())
            term = CustomVocabularyTerm(term.text(), term.weight(), term.aliases(), term.tokenIds(),
                                        tokenizer_->encode(term.text()), term.minSimilarity());
    const auto spotted = spotter_.spotKeywordsWithLogProbs(audioSamples, tokenized, minScore_);
    return CanaryKeywordBoosterInternals::apply(*this, transcript, audioSamples.size(), spotted.detections);
}

// Expects detections in any order and with repeats. Every term that passes the score limit is
// listed in `detected`, whether or not it changes the text; `applied` lists only terms that were
// written into it.
CanaryKeywordBooster::Result CanaryKeywordBoosterInternals::apply(const CanaryKeywordBooster& booster,
                                                                  const std::string& transcript,
                                                                  std::size_t audioSampleCount,
                                                                  const std::vector<KeywordDetection>& detections) {
    using Internals = VocabularyRescorerInternals;
    // The best detection per lower-cased text; an equal score keeps the earlier.
    std::map<std::string, Remembered> best;
    for (const auto& detection : detections) {
        // A score equal to the limit is kept.
        if (detection.score < booster.minScore_) continue;
        const auto& key = detection.term.textLowercased();
        const auto found = best.find(key);
        if (found == best.end() || detection.score > found->second.score)
            best.insert_or_assign(key, Remembered{detection.term, detection.score, detection.startTime});
    }
    CanaryKeywordBooster::Result result;
    for (const auto& [key, remembered] : best) result.detected.push_back(remembered.term.text());
    // Comparing normalized forms gives a composed and a decomposed accent the same place in the
    // order.
    std::sort(result.detected.begin(), result.detected.end(), [](const std::string& a, const std::string& b) {
        return platform::text::nfc(a) < platform::text::nfc(b);  // UTF-8 byte order is code-point order
    });
    // With nothing detected the transcript is returned untouched, without being split and joined
    // again.
    if (best.empty()) {
        result.text = transcript;
        return result;
    }

    std::vector<Remembered> candidates;
    for (auto& [key, remembered] : best) candidates.push_back(remembered);
    const auto wordCount = [](const CustomVocabularyTerm& term) {
        return Internals::splitOnSpaces(term.text()).size();
    };
    // More words first, then the higher score; equal ones by time and text, so a run repeats.
    std::sort(candidates.begin(), candidates.end(), [&](const Remembered& a, const Remembered& b) {
        // Longer terms go first so that a shorter one inside them is not placed separately: once
        // "New York" is in the text, "York" is found there and skipped.
        if (wordCount(a.term) != wordCount(b.term)) return wordCount(a.term) > wordCount(b.term);
        if (a.score != b.score) return a.score > b.score;
        if (a.startTime != b.startTime) return a.startTime < b.startTime;
        return a.term.text() < b.term.text();
    });

    std::vector<std::string> words = Internals::splitOnSpaces(transcript);
    // Samples are counted at 16 kHz, so 48000 of them are 3 seconds. The lower limit keeps the
    // division below defined when there is no audio.
    const double duration = std::max(static_cast<double>(audioSampleCount) / 16000.0, 0.001);
    for (const auto& candidate : candidates) {
        const auto& lowered = candidate.term.textLowercased();
        // The text is rebuilt for each candidate because earlier ones may have changed the words.
        if (platform::text::lowercased(Internals::joined(words, 0, words.size())).find(lowered) != std::string::npos)
            continue;
        const auto termWords = Internals::splitOnSpaces(candidate.term.text());
        // A term whose text splits into no words still gets a window of one word.
        const std::size_t n = std::max<std::size_t>(termWords.size(), 1);
        std::optional<std::size_t> bestStart;
        std::size_t bestLength = n;
        float bestSimilarity = 0;
        // A term is often heard split into one word more than it has ("big cat" for "Bigcat"): a window of the
        // term's length alone would replace half of it. The longer window wins only with a better match.
        for (const std::size_t length : {n, n + 1}) {
            for (std::size_t start = 0; words.size() >= length && start + length <= words.size(); ++start) {
                const float s =
                    Internals::stringSimilarity(withoutPunctuation(Internals::joined(words, start, length)), lowered);
                // The strict comparison keeps the first of equally good windows, and since length
                // n is tried before n + 1, the shorter one wins a tie. It also means a similarity
                // of 0 never selects a window.
                if (s > bestSimilarity) {
                    bestSimilarity = s;
                    bestStart = start;
                    bestLength = length;
                }
            }
        }
        // The lower limit is inclusive and the upper one exclusive: with 0.97 as the upper limit,
        // a window scoring exactly 0.97 is not replaced.
        if (bestStart && bestSimilarity >= booster.minSimilarity_ && bestSimilarity < booster.maxSimilarity_) {
            // Erasing first is fine for the index: bestStart is then at most the new size, which
            // is a valid place to insert. Punctuation attached to the replaced words goes with
            // them.
            words.erase(words.begin() + static_cast<std::ptrdiff_t>(*bestStart),
                        words.begin() + static_cast<std::ptrdiff_t>(*bestStart + bestLength));
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(*bestStart), termWords.begin(), termWords.end());
            result.applied.push_back(candidate.term.text());
            continue;
        }
        if (booster.insertOnMiss_ && candidate.score >= booster.insertScoreFloor_ && !words.empty()) {
            // The position assumes words spread evenly over the audio. A term starting at 3 s of
            // 12 s in an 8-word text gives 0.25 * 8 = 2 and goes before the third word.
            double fraction = candidate.startTime / duration;
            // clamp would let NaN through, and converting NaN to an integer is undefined.
            if (std::isnan(fraction)) fraction = 0;
            fraction = std::clamp(fraction, 0.0, 1.0);
            const auto position = std::min(static_cast<std::size_t>(std::round(fraction * static_cast<double>(words.size()))),
                                           words.size());
            words.insert(words.begin() + static_cast<std::ptrdiff_t>(position), termWords.begin(), termWords.end());
            result.applied.push_back(candidate.term.text());
        }
    }
    result.text = Internals::joined(words, 0, words.size());
    return result;
}

}  // namespace DuzudAdeve
