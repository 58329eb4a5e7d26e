/*
 * Carries the diarizer's memory from one step to the next: a FIFO of recent encoder frames and a
 * speaker cache of older ones. update() cuts the chunk's core out of the model's predictions,
 * rebuilds the FIFO and passes popped rows on to the cache. When the cache would overflow,
 * compressSpkcache() rates the rows with compressionScores(), picks slots with topKIndices() and
 * rewrites the cache. The updater itself is not changed by a step; what varies lives in the
 * Nemotron3StreamingState, so steps must be applied to it in stream order.
 */
#include "DuzudAdeve/src/Diarizer/Nemotron3/Nemotron3StateUpdater.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

namespace DuzudAdeve {

namespace {

constexpr int n3Speakers = Nemotron3Config::numSpeakers;
constexpr int n3Dims = Nemotron3Config::preEncoderDims;
constexpr float n3Ln2 = 0.6931472f;
constexpr float n3MinusInfinity = -std::numeric_limits<float>::infinity();

// The destination must already hold the target rows: memcpy neither grows the vector nor allows
// overlapping ranges.
void n3CopyRows(std::span<const float> from, int fromRow, std::vector<float>& to, int toRow, int rows, int width) {
    if (rows <= 0) return;
    std::memcpy(to.data() + static_cast<std::size_t>(toRow) * width,
                from.data() + static_cast<std::size_t>(fromRow) * width,
                static_cast<std::size_t>(rows) * width * sizeof(float));
}

void n3AppendRows(std::vector<float>& to, std::span<const float> from, int fromRow, int rows, int width) {
    // A negative count is a no-op too, which lets update() pass `added` without clamping it.
    if (rows <= 0) return;
    const auto* begin = from.data() + static_cast<std::size_t>(fromRow) * width;
    to.insert(to.end(), begin, begin + static_cast<std::size_t>(rows) * width);
}

}  // namespace

// Buffers get their full capacity here and update() writes rows into them by offset, so the config
// must have the same lengths as the updater's.
Nemotron3StreamingState::Nemotron3StreamingState(const Nemotron3Config& config)
    : spkcache(static_cast<std::size_t>(config.spkcacheLen) * n3Dims),
      spkcachePreds(static_cast<std::size_t>(config.spkcacheLen) * n3Speakers),
      fifo(static_cast<std::size_t>(config.fifoLen) * n3Dims),
      fifoPreds(static_cast<std::size_t>(config.fifoLen) * n3Speakers) {}

Nemotron3StateUpdater::Nemotron3StateUpdater(Nemotron3Config config, std::vector<float> silenceEmbedding)
    : config_(std::move(config)), silenceEmbedding_(std::move(silenceEmbedding)) {
    // Cuts or zero-pads to exactly one row, because compressSpkcache() copies the whole vector
    // into a single cache row.
    silenceEmbedding_.resize(n3Dims);
}

Nemotron3ChunkResult Nemotron3StateUpdater::update(Nemotron3StreamingState& state,
                                                   std::span<const float> chunkEmbeddings, int chunkEncLength,
                                                   std::span<const float> predictions,
                                                   std::span<const float> highResPredictions, int lc, int rc) const {
    // Read before the state changes: the offsets into the predictions follow the lengths the model
    // saw in this step.
    const int cacheRows = state.spkcacheLength, fifoRows = state.fifoLength;
    // New frames are the valid ones past the left context, capped at the core. With 10 chunk
    // frames, lc 1 and rc 2 the core is 7; a short chunk with 5 valid frames adds min(4, 7) = 4.
    const int added = std::min(std::max(0, chunkEncLength - lc), config_.chunkEncFrames() - lc - rc);
    const int chunkRow = cacheRows + fifoRows + lc;

    Nemotron3ChunkResult result;
    result.numSpeakers = n3Speakers;
    result.frameCount = std::max(0, added) * Nemotron3Config::upsampleFactor;
    // High-resolution rows are upsampleFactor times as dense, so the row offset scales with it:
    // chunk row 229 at a factor of 8 would start at row 1832.
    const auto* highRes = highResPredictions.data() + static_cast<std::size_t>(chunkRow) *
                                                          Nemotron3Config::upsampleFactor * n3Speakers;
    result.probabilities.assign(highRes, highRes + static_cast<std::size_t>(result.frameCount) * n3Speakers);

    // The FIFO with the chunk's new rows, scored by this step's predictions.
    const int combined = fifoRows + std::max(0, added);
    // Work on copies, since state.fifo is zeroed and refilled below while the popped rows are
    // still needed for the cache.
    std::vector<float> embs(state.fifo.begin(), state.fifo.begin() + static_cast<std::ptrdiff_t>(fifoRows) * n3Dims);
    n3AppendRows(embs, chunkEmbeddings, lc, added, n3Dims);
    std::vector<float> preds;
    preds.reserve(static_cast<std::size_t>(combined) * n3Speakers);
    n3AppendRows(preds, predictions, cacheRows, fifoRows, n3Speakers);
    n3AppendRows(preds, predictions, chunkRow, added, n3Speakers);

    // Pops at least spkcacheUpdatePeriod rows at once, so that the cache is not touched on every
    // step. With fifoLen 40, a period of 30 and 46 combined rows, the overflow is 6 but 30 rows
    // leave and 16 stay.
    int pop = 0;
    if (combined > config_.fifoLen)
        pop = std::min(std::max(config_.spkcacheUpdatePeriod, combined - config_.fifoLen), combined);
    // A step without new frames flushes the whole FIFO into the cache.
    if (added <= 0) pop = fifoRows;

    const int kept = combined - pop;
    std::fill(state.fifo.begin(), state.fifo.end(), 0.0f);
    std::fill(state.fifoPreds.begin(), state.fifoPreds.end(), 0.0f);
    n3CopyRows(embs, pop, state.fifo, 0, kept, n3Dims);
    n3CopyRows(preds, pop, state.fifoPreds, 0, kept, n3Speakers);
    state.fifoLength = kept;

    const int grown = cacheRows + pop;
    // After the first compression the cache is full, so from then on any pop of one row or more
    // leads here again.
    if (grown > config_.spkcacheLen) {
        // compressSpkcache() overwrites state.spkcache and state.spkcachePreds, so its input must
        // not be a view of them.
        std::vector<float> cacheEmbs(state.spkcache.begin(),
                                     state.spkcache.begin() + static_cast<std::ptrdiff_t>(cacheRows) * n3Dims);
        n3AppendRows(cacheEmbs, embs, 0, pop, n3Dims);
        std::vector<float> cachePreds;
        cachePreds.reserve(static_cast<std::size_t>(grown) * n3Speakers);
        // Until the first compression the cached rows are rated by this step's predictions;
        // afterwards by the probabilities stored with the selected rows, where silence rows hold
        // zeros.
        if (state.spkcacheCompressed)
            n3AppendRows(cachePreds, state.spkcachePreds, 0, cacheRows, n3Speakers);
        else
            n3AppendRows(cachePreds, predictions, 0, cacheRows, n3Speakers);
        n3AppendRows(cachePreds, preds, 0, pop, n3Speakers);
        compressSpkcache(cacheEmbs, cachePreds, grown, state.spkcache, state.spkcachePreds);
        state.spkcacheLength = config_.spkcacheLen;
        state.spkcacheCompressed = true;
    } else if (pop >= 1) {
        n3CopyRows(embs, 0, state.spkcache, cacheRows, pop, n3Dims);
        n3CopyRows(preds, 0, state.spkcachePreds, cacheRows, pop, n3Speakers);
        state.spkcacheLength = grown;
    }
    return result;
}

std::vector<float> Nemotron3StateUpdater::compressionScores(std::span<const float> preds, int frames) const {
    // Rows per speaker once silence is set aside; the boost counts are fractions of it, rounded
    // down. With 188 rows, 4 speakers and 3 silence rows it would be 188 / 4 - 3 = 44, and a rate
    // of 0.75 gives 33.
    const int budget = config_.spkcacheLen / n3Speakers - config_.spkcacheSilFramesPerSpk;
    const int strong = static_cast<int>(config_.strongBoostRate * static_cast<float>(budget));
    const int weak = static_cast<int>(config_.weakBoostRate * static_cast<float>(budget));
    const int minPositive = static_cast<int>(config_.minPosScoresRate * static_cast<float>(budget));
    const float theta = config_.predScoreThreshold;

    std::vector<float> scores(static_cast<std::size_t>(frames) * n3Speakers);
    // The speaker's own absence term cancels out, leaving ln(2 × p[s] × product of the others' 1 -
    // p). The score is thus positive when "s speaks alone" is likelier than one half. For two
    // speakers at 0.9 and 0.1 the first gets ln(1.62) ≈ 0.48; at 0.9 and 0.9 it gets ln(0.18) ≈
    // -1.71. The floor theta bounds the logarithms at probabilities of 0 and 1.
    for (int t = 0; t < frames; ++t) {
        const float* p = preds.data() + static_cast<std::size_t>(t) * n3Speakers;
        float absent = 0;
        for (int j = 0; j < n3Speakers; ++j) absent += std::log(std::max(1.0f - p[j], theta));
        for (int s = 0; s < n3Speakers; ++s)
            scores[static_cast<std::size_t>(t) * n3Speakers + s] =
                std::log(std::max(p[s], theta)) - std::log(std::max(1.0f - p[s], theta)) + absent + n3Ln2;
    }

    // Counted in a pass of its own, because the filter below needs the speaker's final total
    // before it drops anything.
    int positive[n3Speakers] = {};
    for (int t = 0; t < frames; ++t)
        for (int s = 0; s < n3Speakers; ++s) {
            const auto i = static_cast<std::size_t>(t) * n3Speakers + s;
            if (preds[i] > 0.5f && scores[i] > 0) ++positive[s];
        }
    for (int t = 0; t < frames; ++t)
        for (int s = 0; s < n3Speakers; ++s) {
            const auto i = static_cast<std::size_t>(t) * n3Speakers + s;
            // Frames without speech always go. Overlapped speech goes only if the speaker has
            // enough positive frames; otherwise it stays as a fallback.
            if (preds[i] <= 0.5f || (scores[i] <= 0 && positive[s] >= minPositive)) scores[i] = n3MinusInfinity;
        }

    // Rows from spkcacheLen on are the newest, so this favours recent speech over what the cache
    // already holds.
    if (config_.scoresBoostLatest > 0)
        for (int t = config_.spkcacheLen; t < frames; ++t)
            for (int s = 0; s < n3Speakers; ++s) {
                auto& score = scores[static_cast<std::size_t>(t) * n3Speakers + s];
                if (score != n3MinusInfinity) score += config_.scoresBoostLatest;
            }
    // The second call ranks the scores the first has raised, and the boosts add up: a frame picked
    // in both gains 3 × ln 2 ≈ 2.08.
    boostTopKScores(scores, frames, n3Speakers, strong, 2.0f);
    boostTopKScores(scores, frames, n3Speakers, weak, 1.0f);
    // Infinite scores outrank all real frames, which reserves these slots for every speaker as
    // long as the selection has room for them.
    scores.resize(scores.size() + static_cast<std::size_t>(config_.spkcacheSilFramesPerSpk) * n3Speakers,
                  std::numeric_limits<float>::infinity());
    return scores;
}

void Nemotron3StateUpdater::boostTopKScores(std::vector<float>& scores, int frames, int numSpeakers, int k,
                                            float factor) {
    if (k <= 0 || frames <= 0) return;
    std::vector<int> candidates;
    candidates.reserve(static_cast<std::size_t>(frames));
    for (int s = 0; s < numSpeakers; ++s) {
        candidates.clear();
        const auto score = [&](int t) { return scores[static_cast<std::size_t>(t) * numSpeakers + s]; };
        // Excluded frames must not be candidates, or a speaker with fewer than k usable frames
        // would have them counted among the picks.
        for (int t = 0; t < frames; ++t)
            if (score(t) != n3MinusInfinity) candidates.push_back(t);
        const auto picked = std::min<std::size_t>(candidates.size(), static_cast<std::size_t>(k));
        // Higher first; of equal scores the earlier frame: a strict order, so the chosen set is exact.
        std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(picked),
                         candidates.end(), [&](int a, int b) { return score(a) > score(b) || (score(a) == score(b) && a < b); });
        // Scores change only after the partition, as the comparator reads them live.
        for (std::size_t i = 0; i < picked; ++i)
            scores[static_cast<std::size_t>(candidates[i]) * numSpeakers + s] += factor * n3Ln2;
    }
}

Nemotron3StateUpdater::Selection Nemotron3StateUpdater::topKIndices(std::span<const float> scores, int frames,
                                                                    int k) const {
    const auto entries = static_cast<std::size_t>(frames) * n3Speakers;
    const auto kept = std::min(entries, static_cast<std::size_t>(std::max(0, k)));
    // Speaker-major numbers d = s × frames + t.
    const auto score = [&](int d) { return scores[static_cast<std::size_t>(d % frames) * n3Speakers + d / frames]; };
    std::vector<int> order(entries);
    std::iota(order.begin(), order.end(), 0);
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                     [&](int a, int b) { return score(a) > score(b) || (score(a) == score(b) && a < b); });
    // Slots that get no usable entry keep maxIndex. It has to exceed every real d, so that sorting
    // moves these slots to the end.
    std::vector<int> slots(static_cast<std::size_t>(std::max(0, k)), Nemotron3Config::maxIndex);
    for (std::size_t i = 0; i < kept; ++i)
        if (score(order[i]) != n3MinusInfinity) slots[i] = order[i];
    // Sorting by d groups the slots by speaker and orders them by time within a speaker. With 100
    // frames, d = 205 is speaker 2, frame 5.
    std::sort(slots.begin(), slots.end());

    Selection selection;
    selection.indices.resize(slots.size());
    selection.disabled.resize(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const int frame = slots[i] == Nemotron3Config::maxIndex ? -1 : slots[i] % frames;
        // The last spkcacheSilFramesPerSpk frames are the appended silence rows; they have no
        // embedding to copy and count as disabled, like empty slots.
        const bool disabled = frame < 0 || frame >= frames - config_.spkcacheSilFramesPerSpk;
        selection.disabled[i] = disabled;
        selection.indices[i] = disabled ? 0 : frame;
    }
    return selection;
}

void Nemotron3StateUpdater::compressSpkcache(std::span<const float> embs, std::span<const float> preds, int frames,
                                             std::vector<float>& cache, std::vector<float>& cachePreds) const {
    const auto scores = compressionScores(preds, frames);
    const int withSilence = frames + config_.spkcacheSilFramesPerSpk;
    const auto selection = topKIndices(scores, withSilence, config_.spkcacheLen);
    cache.assign(static_cast<std::size_t>(config_.spkcacheLen) * n3Dims, 0.0f);
    cachePreds.assign(static_cast<std::size_t>(config_.spkcacheLen) * n3Speakers, 0.0f);
    for (int i = 0; i < config_.spkcacheLen; ++i) {
        // The probabilities of such a row stay zero, so the next compression excludes it and
        // places silence afresh.
        if (selection.disabled[static_cast<std::size_t>(i)]) {
            std::copy(silenceEmbedding_.begin(), silenceEmbedding_.end(), cache.begin() + static_cast<std::ptrdiff_t>(i) * n3Dims);
            continue;
        }
        const int frame = selection.indices[static_cast<std::size_t>(i)];
        n3CopyRows(embs, frame, cache, i, 1, n3Dims);
        n3CopyRows(preds, frame, cachePreds, i, 1, n3Speakers);
    }
}

}  // namespace DuzudAdeve
