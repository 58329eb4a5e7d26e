/*
 * Turns per-chunk speaker weights and cluster assignments into time segments labelled by speaker.
 * buildSegments projects the chunks, which may overlap, onto one frame grid, estimates how many
 * speakers talk in each frame, picks that many of the strongest clusters and joins consecutive
 * frames into segments. Stretches with one expected speaker but no cluster activation can be
 * embedded again and matched to the centroids through ZeroVoteReembedder. The segments are then
 * merged, filtered by duration and, if configured, made free of overlaps, in that order.
 * buildSpeakerDatabase is a separate step that averages embeddings over a list of segments.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineReconstruction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace DuzudAdeve {

namespace {

using Segments = std::vector<TimedSpeakerSegment>;

// One open segment of one cluster while the frames are walked.
struct Accumulator {
    double start = 0;
    double end = 0;
    // Sum of the averaged activations over frameCount frames; emit divides the two to get the
    // segment's quality.
    double scoreSum = 0;
    long frameCount = 0;
};

std::string seconds(double value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Halves go to the even neighbour (0.5 → 0, 1.5 → 2, 2.5 → 2), whatever the rounding mode of the thread.
double roundHalfEven(double x) {
    // Halving a tie moves it off the midpoint, so std::round has no tie left to break: 2.5 / 2 =
    // 1.25 rounds to 1 and gives 2, while 3.5 / 2 = 1.75 rounds to 2 and gives 4.
    if (std::fabs(x - std::trunc(x)) == 0.5) return 2.0 * std::round(x / 2.0);
    return std::round(x);
}

// Limits a quality to 0 through 1. NaN fails both comparisons and becomes 0.
float clampedQuality(double quality) {
    return static_cast<float>(quality > 1 ? 1.0 : quality > 0 ? quality : 0.0);
}

// The stable sort keeps segments with equal start times in their incoming order, so results are
// repeatable.
void sortByStart(Segments& segments) {
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
}

}  // namespace

// Finds stretches where exactly one speaker is expected but no cluster received any activation.
// Ranges are half-open: with frames of 0.25 s, matching frames 10 to 13 give {10, 14}, which lasts
// 1.0 s. Frames past the end of the shorter input are ignored.
std::vector<ZeroVoteReembedder::FrameRange> ZeroVoteReembedder::detectRuns(
    const std::vector<int>& speakerCountPerFrame, const std::vector<std::vector<double>>& activationSums,
    double frameDuration, double minDurationSeconds) {
    const std::size_t n = std::min(speakerCountPerFrame.size(), activationSums.size());
    // Written as a negated comparison so that a NaN duration is rejected along with zero and
    // negative ones.
    if (!(frameDuration > 0) || n == 0) return {};
    // Comparing with exact zero works because buildSegments starts the sums at 0.0 and adds just
    // positive values, so an untouched frame is still exactly 0.
    const auto zeroVote = [&](std::size_t i) {
        return speakerCountPerFrame[i] == 1 &&
               std::all_of(activationSums[i].begin(), activationSums[i].end(), [](double v) { return v == 0; });
    };
    std::vector<FrameRange> runs;
    for (std::size_t i = 0; i < n;) {
        if (!zeroVote(i)) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < n && zeroVote(end)) ++end;
        if (static_cast<double>(end - i) * frameDuration >= minDurationSeconds) runs.push_back({i, end});
        // Frame end is either past the input or known not to match, so the scan resumes there and
        // runs cannot overlap.
        i = end;
    }
    return runs;
}

// Picks the centroid with the highest cosine similarity and returns the cosines in centroid order
// for logging. The answer is all or nothing: an empty or non-finite embedding, or a single
// centroid of another length, yields no assignment.
std::optional<ZeroVoteReembedder::Assignment> ZeroVoteReembedder::assignment(
    const std::vector<double>& embedding, const std::vector<std::vector<double>>& centroids) {
    if (embedding.empty() || centroids.empty()) return std::nullopt;
    if (!std::all_of(embedding.begin(), embedding.end(), [](double v) { return std::isfinite(v); }))
        return std::nullopt;
    const double embeddingSquares = std::inner_product(embedding.begin(), embedding.end(), embedding.begin(), 0.0);
    Assignment result;
    for (std::size_t k = 0; k < centroids.size(); ++k) {
        const auto& centroid = centroids[k];
        if (centroid.size() != embedding.size()) return std::nullopt;
        const double dot = std::inner_product(embedding.begin(), embedding.end(), centroid.begin(), 0.0);
        const double squares = std::inner_product(centroid.begin(), centroid.end(), centroid.begin(), 0.0);
        // For (3, 4) and (4, 3) this is 24 / √(25 · 25) = 0.96. A zero vector on either side gives
        // 0 / 0, which the next check turns into no assignment.
        const double cosine = dot / std::sqrt(embeddingSquares * squares);
        if (!std::isfinite(cosine)) return std::nullopt;
        result.cosines.push_back(cosine);
        // The cosine is pushed before it is compared, so for k = 0 the lookup finds an entry as
        // long as clusterIndex starts at 0. The strict comparison leaves ties with the lower
        // index.
        if (cosine > result.cosines[std::size_t(result.clusterIndex)]) result.clusterIndex = int(k);
    }
    return result;
}

OfflineReconstruction::OfflineReconstruction(OfflineDiarizerConfig config, AppLogger logger)
    : config_(std::move(config)), logger_(std::move(logger)) {}

// hardClusters[k][l] names the cluster of local speaker l in chunk k, and a negative value means
// none. Without chunks, without frames or with a frame duration that is not positive, the result
// is empty.
Segments OfflineReconstruction::buildSegments(const SegmentationOutput& segmentation,
                                              const std::vector<std::vector<int>>& hardClusters,
                                              const std::vector<std::vector<double>>& centroids,
                                              const SpanEmbedder& spanEmbedder) const {
    const std::int64_t chunks = segmentation.numChunks;
    const std::int64_t framesPerChunk = segmentation.numFrames;
    const double d = segmentation.frameDuration;
    if (chunks < 1 || framesPerChunk < 1 || !(d > 0)) return {};

    // 1. The global frame grid.
    const std::size_t K = centroids.size();
    // At least one column exists even without centroids. Speech then falls to cluster 0 and comes
    // out as S1 with an empty embedding.
    const std::size_t C = std::max<std::size_t>(K, 1);
    const double mergeGap = std::max(config_.postProcessing.minGapDurationSeconds, config_.segmentation.minDurationOff);
    const auto chunkStart = [&](std::int64_t j) {
        return std::size_t(j) < segmentation.chunkOffsets.size()
                   ? segmentation.chunkOffsets[std::size_t(j)]
                   : double(j) * config_.segmentation.windowDurationSeconds;
    };
    // The maximum over all chunks is taken, so the offsets need not be sorted.
    double recordingEnd = 0.0;
    for (std::int64_t j = 0; j < chunks; ++j)
        recordingEnd = std::max(recordingEnd, chunkStart(j) + d * double(framesPerChunk));
    // A partial last frame still gets a slot: an end at 10.1 s with frames of 0.5 s gives 20.2, so
    // 21 frames.
    const std::size_t T = std::max<std::size_t>(1, std::size_t(std::ceil(recordingEnd / d)));

    // 2. Projection of every chunk frame onto its global frame.
    std::vector<std::vector<double>> activationSums(T, std::vector<double>(C, 0.0));
    std::vector<double> activationCounts(T * C, 0.0);
    std::vector<double> speakerCountSums(T, 0.0);
    std::vector<double> coverage(T, 0.0);
    std::vector<double> activation(C);
    // Stands in for a missing cluster row. The -2 entries are skipped as clusters, yet such a
    // chunk still adds to the speaker count and coverage, so its speech can show up as frames that
    // no cluster claimed.
    const std::vector<int> unclustered(std::size_t(std::max<std::int64_t>(segmentation.numSpeakers, 0)), -2);
    for (std::int64_t k = 0; k < chunks && std::size_t(k) < segmentation.speakerWeights.size(); ++k) {
        const auto& rows = segmentation.speakerWeights[std::size_t(k)];
        const auto& clusterRow = std::size_t(k) < hardClusters.size() ? hardClusters[std::size_t(k)] : unclustered;
        for (std::size_t h = 0; h < rows.size(); ++h) {
            // Nearest global frame: a chunk starting at 5.0 s with frames of 0.5 s puts its row 3
            // at 6.5 / 0.5 = 13. Rounding can land one past the grid, so the position is clamped
            // to the last frame.
            const double position = std::round((chunkStart(k) + d * double(h)) / d);
            const auto g = std::size_t(std::clamp(position, 0.0, double(T - 1)));
            std::fill(activation.begin(), activation.end(), 0.0);
            const auto& weights = rows[h];
            for (std::size_t l = 0; l < clusterRow.size() && l < weights.size(); ++l) {
                const int q = clusterRow[l];
                if (q < 0 || std::size_t(q) >= C) continue;
                // Several local speakers of one chunk may share a cluster. The strongest counts,
                // so weights 0.4 and 0.7 give 0.7, not 1.1.
                if (double(weights[l]) > activation[std::size_t(q)]) activation[std::size_t(q)] = weights[l];
            }
            // Includes local speakers without a cluster, because the number of people talking does
            // not depend on whether clustering placed them.
            double weightSum = 0;
            for (float w : weights) weightSum += double(w);
            speakerCountSums[g] += weightSum;
            coverage[g] += 1;
            for (std::size_t m = 0; m < C; ++m) {
                // Chunks in which the cluster is silent do not enter its count. If three chunks
                // cover a frame with 0.8, 0.6 and 0, the average is 1.4 / 2 = 0.7.
                if (!(activation[m] > 0)) continue;
                activationSums[g][m] += activation[m];
                activationCounts[g * C + m] += 1;
            }
        }
    }
    std::vector<double> averaged(T * C, 0.0);
    for (std::size_t g = 0; g < T; ++g)
        for (std::size_t m = 0; m < C; ++m)
            if (activationCounts[g * C + m] > 0)
                averaged[g * C + m] = activationSums[g][m] / activationCounts[g * C + m];

    // 3. How many speakers talk in each frame: the mean weight sum, halves to even.
    const double J = double(std::min<std::int64_t>(segmentation.numSpeakers, std::int64_t(C)));
    std::vector<int> speakerCount(T, 0);
    std::map<int, long> histogram;
    for (std::size_t g = 0; g < T; ++g) {
        if (!(coverage[g] > 0)) continue;
        const double mean = roundHalfEven(speakerCountSums[g] / coverage[g]);
        // NaN is replaced before the clamp, since converting it to int would be undefined.
        speakerCount[g] = int(std::clamp(std::isnan(mean) ? 0.0 : mean, 0.0, std::max(J, 0.0)));
        ++histogram[speakerCount[g]];
    }
    if (!histogram.empty()) {
        std::string text;
        for (const auto& [count, frames] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(frames);
        logger_.debug("Speaker-count histogram " + text);
    }

    // 4. The strongest clusters of each frame, as many as speak; ties keep the lower index.
    std::vector<std::vector<int>> perFrameClusters(T);
    std::vector<int> order(C);
    for (std::size_t g = 0; g < T; ++g) {
        if (speakerCount[g] <= 0) continue;
        // The order left by the previous frame must be reset, because the stable sort resolves
        // ties by this starting order.
        std::iota(order.begin(), order.end(), 0);
        // Ranking uses sums, not averages, so support from several chunks counts: 0.5 + 0.5 from
        // two chunks beats a single 0.9. In a frame without any activation all sums tie and
        // cluster 0 comes first.
        const auto& sums = activationSums[g];
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return sums[std::size_t(a)] > sums[std::size_t(b)]; });
        perFrameClusters[g].assign(order.begin(),
                                   order.begin() + long(std::min<std::size_t>(std::size_t(speakerCount[g]), C)));
    }

    // 5. Speech that no cluster claimed.
    if (K >= 1 && config_.zeroVoteReembed.enabled && spanEmbedder)
        applyZeroVoteReembed(perFrameClusters, speakerCount, activationSums, d, centroids, spanEmbedder);

    // 6. Runs of frames become segments.
    Segments segments;
    // Labels are one-based, so cluster 0 becomes S1. The segment carries its cluster's centroid,
    // narrowed to float, as embedding.
    const auto emit = [&](int q, double start, double end, const Accumulator& a) {
        std::vector<float> embedding;
        if (q >= 0 && std::size_t(q) < K)
            embedding.assign(centroids[std::size_t(q)].begin(), centroids[std::size_t(q)].end());
        else if (K > 0) embedding.assign(centroids.front().size(), 0.0f);
        const double quality = a.frameCount < 1 ? a.scoreSum : a.scoreSum / double(a.frameCount);
        std::string speakerId = "S";  // appended, not "S" + …: GCC 12 misreads that concatenation at -O3
        speakerId += std::to_string(q + 1);
        segments.emplace_back(std::move(speakerId), std::move(embedding), float(start), float(end),
                              clampedQuality(quality));
    };
    // Holds at most one open segment per cluster, so clusters that talk at the same time are
    // tracked independently.
    std::map<int, Accumulator> open;
    for (std::size_t L = 0; L < T; ++L) {
        // Computed from the index rather than summed up, so rounding errors do not build up over a
        // long recording.
        const double t = d * double(L);
        const auto& active = perFrameClusters[L];
        // Segments of clusters that fell silent are closed first and end where this frame begins.
        // erase returns the next valid iterator, so the loop must not advance again after it.
        for (auto it = open.begin(); it != open.end();) {
            if (std::find(active.begin(), active.end(), it->first) != active.end()) {
                ++it;
                continue;
            }
            if (it->second.start < t) emit(it->first, it->second.start, t, it->second);
            it = open.erase(it);
        }
        for (int q : active) {
            const double v = std::size_t(q) < C ? averaged[L * C + std::size_t(q)] : 0.0;
            // Either opens a segment with this frame as its first or finds the one already open,
            // which is then extended below.
            auto [it, opened] = open.try_emplace(q, Accumulator{t, t + d, v, 1});
            if (opened) continue;
            it->second.end = t + d;
            it->second.scoreSum += v;
            it->second.frameCount += 1;
        }
    }
    // Clusters still active in the last frame were never closed inside the loop.
    for (const auto& [q, a] : open)
        if (a.start < a.end) emit(q, a.start, a.end, a);

    // Merging comes before the duration filter, so short pieces can add up: two of 0.3 s with a
    // gap of 0.1 s become 0.7 s and pass a minimum of 0.5 s that neither would pass alone.
    return sanitize(mergeSegments(std::move(segments), mergeGap));
}

// Rewrites perFrameClusters in place for the detected runs, so it has to run after the clusters
// are picked and before frames are joined into segments.
void OfflineReconstruction::applyZeroVoteReembed(std::vector<std::vector<int>>& perFrameClusters,
                                                 const std::vector<int>& speakerCountPerFrame,
                                                 const std::vector<std::vector<double>>& activationSums,
                                                 double frameDuration,
                                                 const std::vector<std::vector<double>>& centroids,
                                                 const SpanEmbedder& spanEmbedder) const {
    const auto runs = ZeroVoteReembedder::detectRuns(speakerCountPerFrame, activationSums, frameDuration,
                                                     config_.zeroVoteReembed.minDurationSeconds);
    for (const auto& run : runs) {
        const double start = frameDuration * double(run.start);
        const double end = frameDuration * double(run.end);
        const std::string span = "Zero-vote re-embed [" + seconds(start) + "s\u2013" + seconds(end) + "s]: ";
        std::optional<ZeroVoteReembedder::Assignment> assigned;
        // The embedder may return nothing and the assignment may be refused. Both cases leave
        // assigned empty, and the run keeps its present cluster.
        if (const auto embedding = spanEmbedder(start, end))
            assigned =
                ZeroVoteReembedder::assignment(std::vector<double>(embedding->begin(), embedding->end()), centroids);
        if (!assigned) {
            logger_.warning(span + "embedding failed; keeping tie-break assignment");
            continue;
        }
        // The whole run goes to one cluster, matching its speaker count of 1. The averaged
        // activations stay zero there, so these frames lower the quality of the segment they join.
        for (std::size_t f = run.start; f < run.end; ++f) perFrameClusters[f] = {assigned->clusterIndex};
        std::string cosines;
        for (double cosine : assigned->cosines) {
            char text[48];
            std::snprintf(text, sizeof text, "%.3f", cosine);
            cosines += (cosines.empty() ? "" : ", ") + std::string(text);
        }
        logger_.info(span + "assigned S" + std::to_string(assigned->clusterIndex + 1) + " (cosines [" + cosines + "])");
    }
}

// Joins neighbours in start order when they have the same speaker and a gap within the threshold;
// overlapping ones have a negative gap and join too. Another speaker's segment in between prevents
// the join, however short the gap. The embedding of the first piece is kept.
Segments OfflineReconstruction::mergeSegments(Segments segments, double gapThreshold) const {
    if (segments.empty()) return segments;
    sortByStart(segments);
    Segments merged;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto& next = segments[i];
        const double gap = double(next.startTimeSeconds) - double(current.endTimeSeconds);
        if (next.speakerId != current.speakerId || !(gap <= gapThreshold)) {
            merged.push_back(std::move(current));
            current = next;
            continue;
        }
        const double a = double(current.endTimeSeconds) - double(current.startTimeSeconds);
        const double b = double(next.endTimeSeconds) - double(next.startTimeSeconds);
        // Weighted by duration: 2 s at 0.9 and 1 s at 0.6 give (1.8 + 0.6) / 3 = 0.8. Two pieces
        // without length get the plain mean, which avoids dividing by zero.
        const double quality = a + b > 0 ? (a * current.qualityScore + b * next.qualityScore) / (a + b)
                                         : (double(current.qualityScore) + double(next.qualityScore)) / 2;
        // The later end wins, so a segment lying inside the current one does not shorten it.
        current = TimedSpeakerSegment(current.speakerId, current.embedding, current.startTimeSeconds,
                                      std::max(current.endTimeSeconds, next.endTimeSeconds), clampedQuality(quality));
    }
    merged.push_back(std::move(current));
    return merged;
}

// The stricter of the two configured minimums applies. Sorting here also gives excludeOverlaps the
// start order it depends on.
Segments OfflineReconstruction::sanitize(Segments segments) const {
    sortByStart(segments);
    const float minimum =
        std::max(float(config_.embedding.minSegmentDurationSeconds), float(config_.segmentation.minDurationOn));
    std::erase_if(segments, [&](const auto& s) { return !(s.endTimeSeconds - s.startTimeSeconds >= minimum); });
    return config_.postProcessing.exclusiveSegments ? excludeOverlaps(segments) : segments;
}

// The earlier segment keeps the contested time, and a later one starts where the last kept one
// ends. With 0–4 s kept, a segment of 3–6 s at quality 0.9 becomes 4–6 s, and its quality is
// scaled by 2/3 to 0.6.
Segments OfflineReconstruction::excludeOverlaps(const Segments& segments) const {
    const float minimum = float(config_.embedding.minSegmentDurationSeconds);
    Segments result;
    for (const auto& s : segments) {
        const float start =
            result.empty() ? s.startTimeSeconds : std::max(s.startTimeSeconds, result.back().endTimeSeconds);
        // Drops segments that are fully covered or whose remainder is too short. They are not
        // added to result, so they do not push back the start of later ones.
        if (!(s.endTimeSeconds > start) || s.endTimeSeconds - start < minimum) continue;
        const float length = s.endTimeSeconds - s.startTimeSeconds;
        const float ratio = length > 0 ? (s.endTimeSeconds - start) / length : 1.0f;
        result.emplace_back(s.speakerId, s.embedding, start, s.endTimeSeconds, clampedQuality(ratio * s.qualityScore));
    }
    return result;
}

// Averages the embeddings per speaker label, with every segment counting equally whatever its
// length. The first segment of a speaker fixes the vector size; extra elements of later ones are
// ignored.
std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(const Segments& segments) const {
    std::map<std::string, std::vector<float>> sums;
    std::map<std::string, int> counts;
    for (const auto& s : segments) {
        auto [it, first] = sums.try_emplace(s.speakerId, s.embedding);
        if (!first)
            for (std::size_t i = 0; i < it->second.size() && i < s.embedding.size(); ++i)
                it->second[i] += s.embedding[i];
        ++counts[s.speakerId];
    }
    for (auto& [id, sum] : sums) {
        // The count is at least 1, because it was raised for each segment that created or extended
        // an entry in sums.
        const float scale = 1.0f / float(counts[id]);
        for (float& v : sum) v *= scale;
    }
    return sums;
}

}  // namespace DuzudAdeve
