/*
 * Moves a diarizer's streaming state forward by one model call. streamingUpdate splits the
 * predictions by region, appends the chunk's core frames to the FIFO and moves FIFO frames on into
 * the speaker cache; compressSpkcache then cuts an overfull cache back to its fixed size by way of
 * compressionScores and topKIndices. Embeddings and predictions are flat, frame-major arrays, D
 * and N values per frame, so each buffer must grow and shrink in step with its length counter and
 * its predictions. The updater itself holds only its configuration, and everything that changes
 * between calls lives in the SortformerStreamingState passed in.
 */
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerStateUpdater.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"

namespace DuzudAdeve {

namespace {

constexpr int D = SortformerConfig::preEncoderDims;
constexpr int N = SortformerConfig::numSpeakers;
// Marks a score as disabled. Adding a finite bonus leaves it at minus infinity, so later boosts
// can't bring a disabled entry back.
constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();
constexpr float positiveInfinity = std::numeric_limits<float>::infinity();
constexpr float ln2 = 0.6931472f;

// Converts both factors before multiplying, so the product is formed in size_t and can't overflow
// int on long buffers.
std::size_t values(int frames, int width) {
    return static_cast<std::size_t>(frames) * static_cast<std::size_t>(width);
}

[[noreturn]] void insufficient(SortformerError::Kind kind, const char* what, std::size_t needed, std::size_t count) {
    throw SortformerError(kind, std::string(what) + std::to_string(needed) + " > " + std::to_string(count));
}

}  // namespace

// The reserved room covers a full cache plus one regular update, and a full FIFO plus one chunk
// core, so ordinary calls append without reallocating.
SortformerStreamingState::SortformerStreamingState(const SortformerConfig& config)
    : meanSilenceEmbedding(static_cast<std::size_t>(D), 0.0f) {
    spkcache.reserve(values(config.spkcacheLen + config.spkcacheUpdatePeriod, D));
    fifo.reserve(values(config.fifoLen + config.chunkLen, D));
}

// Dropping spkcachePreds matters as much as clearing the frames: its absence tells streamingUpdate
// that the cache has not overflowed yet. The silence mean becomes empty here, not zero-filled as
// in the constructor, which is why its users check its size first.
void SortformerStreamingState::cleanup() {
    spkcache.clear();
    spkcacheLength = 0;
    spkcachePreds.reset();
    fifo.clear();
    fifoLength = 0;
    fifoPreds.reset();
    meanSilenceEmbedding.clear();
    silenceFrameCount = 0;
}

StreamingUpdateResult SortformerStateUpdater::streamingUpdate(SortformerStreamingState& state,
                                                              std::span<const float> chunk,
                                                              std::span<const float> preds, int leftContext,
                                                              int rightContext) const {
    const int S = state.spkcacheLength;
    const int F = state.fifoLength;
    const int L = leftContext;
    const int R = rightContext;
    if (F >= 1) {
        if (preds.size() < values(S + F, N))
            insufficient(SortformerError::Kind::insufficientPredsLength,
                         "Not enough predictions for FIFO in streaming update: ", values(S + F, N), preds.size());
        // The model has just judged the FIFO frames again with newer context, so its fresh
        // predictions replace the stored ones. They sit right after the S cache frames.
        state.fifoPreds.emplace(preds.begin() + static_cast<std::ptrdiff_t>(values(S, N)),
                                preds.begin() + static_cast<std::ptrdiff_t>(values(S + F, N)));
    }
    // Integer division ignores an incomplete trailing frame. A chunk of 14 frames with 1 left and
    // 7 right context frames has a core of C = 6.
    const int E = static_cast<int>(chunk.size() / static_cast<std::size_t>(D));
    const int C = E - L - R;
    // A chunk shorter than its two contexts has no core at all.
    if (C < 0)
        insufficient(SortformerError::Kind::insufficientChunkLength,
                     "Not enough chunk embeddings for streaming update: ", values(L + R, D), chunk.size());
    if (chunk.size() < values(L + C, D))
        insufficient(SortformerError::Kind::insufficientChunkLength,
                     "Not enough chunk embeddings for streaming update: ", values(L + C, D), chunk.size());
    // Predictions are laid out as cache, FIFO, left context, core, right context. With S = 100, F
    // = 40, L = 1, C = 6 and R = 7, P is 141: frames 141 to 146 are confirmed, 147 to 153
    // tentative, and 154 frames are needed in all.
    const int P = S + F + L;
    if (preds.size() < values(P + C + R, N)) {
        // Tells a shortage that touches only the right context from one that already cuts into the
        // core, so that the message names the right part.
        if (preds.size() >= values(P + C, N))
            insufficient(SortformerError::Kind::insufficientPredsLength,
                         "Not enough predictions for tentative predictions in streaming update: ", values(P + C + R, N),
                         preds.size());
        insufficient(SortformerError::Kind::insufficientPredsLength,
                     "Not enough predictions for chunk in streaming update: ", values(P + C, N), preds.size());
    }
    StreamingUpdateResult result;
    result.numSpeakers = N;
    const auto at = [&](int frame) { return preds.begin() + static_cast<std::ptrdiff_t>(values(frame, N)); };
    result.confirmed.assign(at(P), at(P + C));
    // Tentative predictions are only returned, never stored in the state; just the core frames
    // enter the FIFO.
    result.tentative.assign(at(P + C), at(P + C + R));

    const auto core = chunk.subspan(values(L, D), values(C, D));
    state.fifo.insert(state.fifo.end(), core.begin(), core.end());
    state.fifoLength = F + C;
    // With an FIFO that was empty before this call there may be no stored predictions to extend,
    // so the confirmed ones start them.
    if (state.fifoPreds)
        state.fifoPreds->insert(state.fifoPreds->end(), result.confirmed.begin(), result.confirmed.end());
    else state.fifoPreds = result.confirmed;

    if (state.fifoLength > config_.fifoLen) {
        // Pops at least a whole update period, so that the cache is touched rarely, but never more
        // than the FIFO holds. With fifoLen 40, a period of 20 and 46 frames queued, the pop is
        // min(46, max(20, 6)) = 20 and 26 frames stay.
        const int pop =
            std::min(state.fifoLength, std::max(config_.spkcacheUpdatePeriod, state.fifoLength - config_.fifoLen));
        // These spans point into the FIFO's own buffers, so every use of them has to come before
        // the erase calls below.
        const auto poppedEmbeddings = std::span<const float>(state.fifo).first(values(pop, D));
        const auto poppedPreds = std::span<const float>(*state.fifoPreds).first(values(pop, N));
        updateSilenceProfile(state, poppedEmbeddings, poppedPreds, pop);
        state.spkcache.insert(state.spkcache.end(), poppedEmbeddings.begin(), poppedEmbeddings.end());
        state.spkcacheLength += pop;
        // Until the first overflow the cache has no stored predictions, and only its embeddings
        // grow.
        if (state.spkcachePreds)
            state.spkcachePreds->insert(state.spkcachePreds->end(), poppedPreds.begin(), poppedPreds.end());
        const bool overflow = state.spkcacheLength > config_.spkcacheLen;
        if (overflow && !state.spkcachePreds) {
            // The first overflow: the model's own opinion of the cache frames it was given, then the popped ones.
            std::vector<float> cachePreds(preds.begin(), at(S));
            // S is the cache length from before this pop, so S cache frames plus the popped ones
            // match spkcacheLength exactly.
            cachePreds.insert(cachePreds.end(), poppedPreds.begin(), poppedPreds.end());
            state.spkcachePreds = std::move(cachePreds);
        }
        state.fifo.erase(state.fifo.begin(), state.fifo.begin() + static_cast<std::ptrdiff_t>(values(pop, D)));
        state.fifoPreds->erase(state.fifoPreds->begin(),
                               state.fifoPreds->begin() + static_cast<std::ptrdiff_t>(values(pop, N)));
        state.fifoLength -= pop;
        // Runs only once spkcachePreds is sure to exist, since compression dereferences it
        // unchecked.
        if (overflow) compressSpkcache(state);
    }
    return result;
}

// Maps each logit to a probability: 0 gives 0.5. For a very negative logit the exponential
// overflows to infinity and the result is 0, not NaN.
std::vector<float> SortformerStateUpdater::applySigmoid(std::span<const float> logits) {
    std::vector<float> out(logits.size());
    std::transform(logits.begin(), logits.end(), out.begin(), [](float x) { return 1.0f / (1.0f + std::exp(-x)); });
    return out;
}

// Keeps a running mean of the embeddings of silent frames, without storing the frames. It is fed
// each popped frame once, as it leaves the FIFO.
void SortformerStateUpdater::updateSilenceProfile(SortformerStreamingState& state, std::span<const float> embeddings,
                                                  std::span<const float> preds, int frameCount) const {
    if (state.meanSilenceEmbedding.size() != static_cast<std::size_t>(D)) state.meanSilenceEmbedding.assign(D, 0.0f);
    for (int i = 0; i < frameCount; ++i) {
        float sum = 0;
        for (int k = 0; k < N; ++k) sum += preds[values(i, N) + static_cast<std::size_t>(k)];
        // A frame is silent when its speaker probabilities add up to less than the threshold. The
        // negated test also skips a frame whose sum is NaN, which would otherwise spoil the mean
        // for good.
        if (!(sum < config_.silenceThreshold)) continue;
        const auto n = static_cast<float>(state.silenceFrameCount);
        const float* embedding = embeddings.data() + values(i, D);
        for (int j = 0; j < D; ++j) {
            float& mean = state.meanSilenceEmbedding[static_cast<std::size_t>(j)];
            // With n = 3 frames so far, a mean of 0.2 and a new value of 0.6, this gives (0.6 +
            // 0.6) / 4 = 0.3. The count may rise only after all D components have used the old n.
            mean = (mean * n + embedding[j]) / (n + 1);
        }
        ++state.silenceFrameCount;
    }
}

void SortformerStateUpdater::boostTopKScores(std::vector<float>& scores, int frames, int numSpeakers, int count,
                                             float bonus) {
    if (count <= 0) return;
    std::vector<int> candidates;
    candidates.reserve(static_cast<std::size_t>(frames));
    for (int s = 0; s < numSpeakers; ++s) {
        candidates.clear();
        const auto score = [&](int t) { return scores[values(t, numSpeakers) + static_cast<std::size_t>(s)]; };
        for (int t = 0; t < frames; ++t)
            if (score(t) != negativeInfinity) candidates.push_back(t);
        const auto better = [&](int a, int b) { return score(a) > score(b) || (score(a) == score(b) && a < b); };
        // A speaker with fewer enabled frames than `count` gets all of them boosted.
        const auto take = std::min(static_cast<std::size_t>(count), candidates.size());
        // Only which frames are boosted matters, not their order: a partial selection, not a sort.
        std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(take), candidates.end(),
                         better);
        for (std::size_t i = 0; i < take; ++i)
            scores[values(candidates[i], numSpeakers) + static_cast<std::size_t>(s)] += bonus;
    }
}

// Rates each frame for each speaker, high when that speaker talks clearly and alone. The steps
// build on each other: positives are counted before entries are disabled, and bonuses come last.
std::vector<float> SortformerStateUpdater::compressionScores(std::span<const float> preds, int frames) const {
    const int K = config_.spkcacheLen;
    // Each speaker's share of the cache less its silence slots, in whole frames: 100 cache frames,
    // 4 speakers and 3 slots would leave 25 - 3 = 22. The three limits below are fractions of it,
    // rounded down.
    const int budget = K / N - config_.spkcacheSilFramesPerSpk;
    const int strong = static_cast<int>(config_.strongBoostRate * static_cast<float>(budget));
    const int weak = static_cast<int>(config_.weakBoostRate * static_cast<float>(budget));
    const int minPos = static_cast<int>(config_.minPosScoresRate * static_cast<float>(budget));
    const float theta = config_.predScoreThreshold;

    std::vector<float> scores(values(frames, N));
    for (int t = 0; t < frames; ++t) {
        const float* p = preds.data() + values(t, N);
        float rest = 0;
        // Clamping with theta, here and below, keeps probabilities of 0 and 1 from producing
        // infinite logarithms as long as theta is above 0.
        for (int k = 0; k < N; ++k) rest += std::log(1.0f - std::min(p[k], 1.0f - theta));
        // The speaker's own log(1 - p) cancels out of `rest`, leaving log p + ln 2 plus the other
        // speakers' log(1 - p). A lone speaker at 0.9 scores -0.105 + 0.693 = 0.588. With a second
        // one also at 0.9 and theta 0.25, log 0.25 is added and the score falls to about -0.80.
        for (int s = 0; s < N; ++s)
            scores[values(t, N) + static_cast<std::size_t>(s)] =
                std::log(std::max(p[s], theta)) - std::log(1.0f - std::min(p[s], 1.0f - theta)) + ln2 + rest;
    }
    int positive[N] = {};
    for (int t = 0; t < frames; ++t)
        for (int s = 0; s < N; ++s) {
            const auto i = values(t, N) + static_cast<std::size_t>(s);
            positive[s] += preds[i] > 0.5f && scores[i] > 0;
        }
    // Needs the finished counts from the loop above. Frames at or below 0.5 are disabled in any
    // case; overlapped frames with a score of 0 or less go only if the speaker has at least minPos
    // better ones, so a rarely heard speaker keeps them.
    for (int t = 0; t < frames; ++t)
        for (int s = 0; s < N; ++s) {
            const auto i = values(t, N) + static_cast<std::size_t>(s);
            if (preds[i] <= 0.5f || (scores[i] <= 0 && positive[s] >= minPos)) scores[i] = negativeInfinity;
        }
    // Frames from index K on are those beyond the cache's capacity, the latest arrivals. The bonus
    // must follow the disabling step, or it could lift an overlapped frame's score above 0 and so
    // past that test.
    for (int t = K; t < frames; ++t)
        for (int s = 0; s < N; ++s) scores[values(t, N) + static_cast<std::size_t>(s)] += config_.scoresBoostLatest;
    // Frames boosted here stay on top, so if `weak` is at least `strong` they receive the second
    // boost too, 3 ln 2 or about 2.08 in total.
    if (strong > 0) boostTopKScores(scores, frames, N, std::min(strong, frames), 2 * ln2);
    if (weak > 0) boostTopKScores(scores, frames, N, std::min(weak, frames), ln2);
    // The placeholder rows outrank every finite score, which guarantees each speaker its silence
    // slots when topKIndices picks.
    scores.insert(scores.end(), values(config_.spkcacheSilFramesPerSpk, N), positiveInfinity);
    return scores;
}

std::vector<int> SortformerStateUpdater::topKIndices(std::span<const float> scores, int frames, int numSpeakers,
                                                     int k) {
    const int entries = frames * numSpeakers;
    // Turns a speaker-major number into a frame-major position. With 10 frames and 4 speakers, q =
    // 23 is speaker 2, frame 3, stored at 3 × 4 + 2 = 14.
    const auto score = [&](int q) {
        return scores[values(q % frames, numSpeakers) + static_cast<std::size_t>(q / frames)];
    };
    std::vector<int> order(static_cast<std::size_t>(entries));
    std::iota(order.begin(), order.end(), 0);
    const auto take = static_cast<std::size_t>(std::clamp(k, 0, entries));
    // The best k by a partial selection (the hot spot of long streams), ties to the smaller number.
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(take), order.end(), [&](int a, int b) {
        const float sa = score(a), sb = score(b);
        return sa > sb || (sa == sb && a < b);
    });
    // Starts full of maxIndex, so the result has k entries even when fewer exist.
    std::vector<int> kept(static_cast<std::size_t>(std::max(k, 0)), SortformerConfig::maxIndex);
    for (std::size_t i = 0; i < take; ++i)
        kept[i] = score(order[i]) == negativeInfinity ? SortformerConfig::maxIndex : order[i];
    // Ascending speaker-major order groups the kept frames by speaker and keeps each group in time
    // order.
    std::sort(kept.begin(), kept.end());
    return kept;
}

// Rebuilds the cache with exactly K frames. Expects spkcachePreds to be present and to cover all T
// frames. A frame kept for two speakers appears twice in the result.
void SortformerStateUpdater::compressSpkcache(SortformerStreamingState& state) const {
    const int T = state.spkcacheLength;
    const int K = config_.spkcacheLen;
    const int padded = T + config_.spkcacheSilFramesPerSpk;
    const auto& preds = *state.spkcachePreds;
    const auto kept = topKIndices(compressionScores(preds, T), padded, N, K);

    if (state.meanSilenceEmbedding.size() != static_cast<std::size_t>(D)) state.meanSilenceEmbedding.assign(D, 0.0f);
    std::vector<float> cache;
    // Asks for the old buffer's capacity, because this vector becomes the cache and should keep
    // room for later pops.
    cache.reserve(state.spkcache.capacity());
    // Zero-filled so that silence slots, which the loop skips, read as nobody speaking.
    std::vector<float> cachePreds(values(K, N), 0.0f);
    for (int j = 0; j < K; ++j) {
        const int q = kept[static_cast<std::size_t>(j)];
        // The modulus must be the padded frame count given to topKIndices. With T = 208 and 3
        // silence rows, padded is 211 and q = 421 gives t = 210; that is not below 208, so it is a
        // silence slot of speaker 1.
        const int t = q % padded;
        if (q == SortformerConfig::maxIndex || t >= T) {
            cache.insert(cache.end(), state.meanSilenceEmbedding.begin(), state.meanSilenceEmbedding.end());
            continue;
        }
        const auto embedding = state.spkcache.begin() + static_cast<std::ptrdiff_t>(values(t, D));
        cache.insert(cache.end(), embedding, embedding + D);
        std::copy_n(preds.begin() + static_cast<std::ptrdiff_t>(values(t, N)), N,
                    cachePreds.begin() + static_cast<std::ptrdiff_t>(values(j, N)));
    }
    state.spkcache = std::move(cache);
    // `preds` refers to the old predictions, so they may be replaced only after the loop has
    // finished copying.
    state.spkcachePreds = std::move(cachePreds);
    state.spkcacheLength = K;
}

}  // namespace DuzudAdeve
