/*
 * Checks how offline diarization turns speaker activity into timed speaker segments. A small grid
 * of weights per chunk, frame and local speaker goes through buildSegments, together with a
 * cluster index for each local speaker and a centroid for each cluster, and the result is compared
 * by speaker, time and quality. Other tests leave out the grid: they pass segments straight to
 * mergeSegments, sanitize and excludeOverlaps, or call the zero-vote and vector helpers directly.
 * Tables hold the cases whose steps are alike, and each row runs with its own configuration.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <tuple>

#include "DuzudAdeve/Diarizer/Offline/OfflineReconstruction.h"
#include "DuzudAdeve/Diarizer/VDSPOperations.h"

namespace {

using namespace DuzudAdeve;
using Segments = std::vector<TimedSpeakerSegment>;
using Config = OfflineDiarizerConfig;

// Local speaker `speaker` of chunk `chunk` is active with `weight` in frames [from, to).
struct Activity {
    int chunk;
    int speaker;
    int from;
    int to;
    float weight = 1;
};

// Starts from silence: a weight stays 0 until an activity overwrites it. Indices are not checked,
// so an activity must stay within the given chunks and frames and the three local speakers. There
// may be fewer offsets than chunks, which one case below relies on.
SegmentationOutput segmentation(int chunks, int frames, double frameDuration, std::vector<double> offsets,
                                const std::vector<Activity>& activity) {
    SegmentationOutput s;
    s.numChunks = chunks;
    s.numFrames = frames;
    s.numSpeakers = 3;
    s.frameDuration = frameDuration;
    s.chunkOffsets = std::move(offsets);
    s.speakerWeights.assign(std::size_t(chunks), std::vector<std::vector<float>>(std::size_t(frames), {0, 0, 0}));
    for (const auto& a : activity)
        for (int f = a.from; f < a.to; ++f)
            s.speakerWeights[std::size_t(a.chunk)][std::size_t(f)][std::size_t(a.speaker)] = a.weight;
    return s;
}

// Times are in seconds. Quality shows how a segment came about: 1 for full activation of its
// cluster, 0.5 for half, and 0 when the cluster was chosen without any activation.
struct Expected {
    std::string speakerId;
    double start;
    double end;
    double quality;
};

// Segments that start together may come in either order: compare by (start, speaker).
void expectSegments(Segments actual, const std::vector<Expected>& expected) {
    // Sorts a copy, so the caller's list keeps its order. When S1 and S2 both start at 1.0 s, the
    // speaker id decides.
    std::stable_sort(actual.begin(), actual.end(), [](const auto& a, const auto& b) {
        return std::tie(a.startTimeSeconds, a.speakerId) < std::tie(b.startTimeSeconds, b.speakerId);
    });
    // A size mismatch ends this helper before the loop can index past the shorter list; the
    // calling test carries on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("segment " + std::to_string(i));
        EXPECT_EQ(actual[i].speakerId, expected[i].speakerId);
        EXPECT_NEAR(actual[i].startTimeSeconds, expected[i].start, 1e-5);
        EXPECT_NEAR(actual[i].endTimeSeconds, expected[i].end, 1e-5);
        EXPECT_NEAR(actual[i].qualityScore, expected[i].quality, 1e-5);
    }
}

// One axis per cluster, so the embedding of a segment tells at once which centroid it came from.
const std::vector<std::vector<double>> threeCentroids{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// In hardClusters a row stands for a chunk and a column for a local speaker; -2 marks a speaker
// without a cluster. Cluster indices count from 0 and speaker ids from 1, so cluster 0 is reported
// as S1.
TEST(OfflineReconstruction, BuildsSegmentsFromTheChunkGrid) {
    // A 10 s window of 589 frames: frames 100 to 200 span about 1.698 s to 3.396 s.
    const double d589 = 10.0 / 589;
    struct Case {
        const char* name;
        SegmentationOutput segmentation;
        std::vector<std::vector<int>> hardClusters;
        std::vector<std::vector<double>> centroids;
        bool exclusive;
        std::vector<Expected> expected;
    };
    // The first three cases yield nothing because the number of chunks, the number of frames or
    // the frame duration is zero. Where chunks start at 0 and 1.0 s with 0.1 s frames, frame 10 of
    // the first and frame 0 of the second are the same moment, so their speaker counts are
    // averaged there. Without an offset, chunk 1 starts at 1 × 10 s = 10.0 s and its 20 frames end
    // at 12.0 s.
    const std::vector<Case> cases{
        {"no chunks", segmentation(0, 10, 0.1, {}, {}), {}, threeCentroids, true, {}},
        {"no frames", segmentation(1, 0, 0.1, {0}, {}), {{0, -2, -2}}, threeCentroids, true, {}},
        {"no frame duration", segmentation(1, 20, 0, {0}, {{0, 0, 0, 20}}), {{0, -2, -2}}, threeCentroids, true, {}},
        {"one speaker in one chunk",
         segmentation(1, 589, d589, {0}, {{0, 0, 100, 200}}),
         {{0, -2, -2}},
         {{1, 0}, {0, 1}},
         true,
         {{"S1", 100 * d589, 200 * d589, 1}}},
        // Frames 10-19 are covered by both chunks, one speaking and one silent: 0.5 rounds to 0.
        {"half a speaker rounds to none",
         segmentation(2, 20, 0.1, {0, 1.0}, {{0, 0, 0, 20}}),
         {{0, -2, -2}, {0, -2, -2}},
         threeCentroids,
         true,
         {{"S1", 0, 1.0, 1}}},
        // One speaker in one chunk, two in the other: 1.5 rounds to 2.
        {"one and a half speakers round to two",
         segmentation(2, 20, 0.1, {0, 1.0}, {{0, 0, 10, 20}, {1, 0, 0, 10}, {1, 1, 0, 10}}),
         {{0, -2, -2}, {0, 1, -2}},
         threeCentroids,
         false,
         {{"S1", 1.0, 2.0, 1}, {"S2", 1.0, 2.0, 1}}},
        // Two and three speakers: 2.5 rounds to 2, so the weakest cluster (S3) stays out.
        {"two and a half speakers round to two",
         segmentation(2, 20, 0.1, {0, 1.0},
                      {{0, 0, 10, 20}, {0, 1, 10, 20}, {1, 0, 0, 10}, {1, 1, 0, 10}, {1, 2, 0, 10}}),
         {{0, 1, -2}, {0, 1, 2}},
         threeCentroids,
         false,
         {{"S1", 1.0, 2.0, 1}, {"S2", 1.0, 2.0, 1}}},
        // Two speak, only one clustered (to cluster 1): activation sums [0, 1, 0] give clusters [1, 0].
        {"a second speaker without activation",
         segmentation(1, 20, 0.1, {0}, {{0, 0, 0, 20}, {0, 1, 0, 20}}),
         {{1, -2, -2}},
         threeCentroids,
         false,
         {{"S1", 0, 2.0, 0}, {"S2", 0, 2.0, 1}}},
        // Equal activation sums keep the lower cluster first.
        {"ties keep cluster order",
         segmentation(1, 20, 0.1, {0}, {{0, 0, 0, 20, 0.5f}, {0, 1, 0, 20, 0.5f}}),
         {{2, 1, -2}},
         threeCentroids,
         true,
         {{"S2", 0, 2.0, 0.5}}},
        // A speaker without a cluster, alone: a zero-vote run that falls to cluster 0 without re-embedding.
        {"unclustered speaker goes to the tie-break",
         segmentation(1, 20, 0.1, {0}, {{0, 2, 0, 20}}),
         {{0, 1, -2}},
         threeCentroids,
         true,
         {{"S1", 0, 2.0, 0}}},
        {"no centroids", segmentation(1, 20, 0.1, {0}, {{0, 0, 0, 20}}), {{0, -2, -2}}, {}, true, {{"S1", 0, 2.0, 1}}},
        // A missing cluster row means no clusters; a missing offset means index × window duration.
        {"missing rows and offsets",
         segmentation(2, 20, 0.1, {0}, {{1, 1, 0, 20}}),
         {},
         threeCentroids,
         true,
         {{"S1", 10.0, 12.0, 0}}},
        {"cluster out of range is ignored",
         segmentation(1, 20, 0.1, {0}, {{0, 0, 0, 20}}),
         {{7, -2, -2}},
         threeCentroids,
         true,
         {{"S1", 0, 2.0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        // The cases that expect two speakers at once turn this off; otherwise trimming would
        // remove the second, which covers the same span as the first.
        config.postProcessing.exclusiveSegments = c.exclusive;
        const OfflineReconstruction reconstruction(config);
        const Segments segments = reconstruction.buildSegments(c.segmentation, c.hardClusters, c.centroids);
        expectSegments(segments, c.expected);
        for (const auto& s : segments) {
            // Turns an id such as S2 back into cluster index 1, to look up the centroid the
            // segment should carry.
            const auto cluster = std::size_t(std::stoi(s.speakerId.substr(1)) - 1);
            // With no centroids at all, S1 is still reported but must carry an empty embedding.
            // Otherwise the centroid is narrowed to float, so that the comparison can be exact.
            const auto expected = cluster < c.centroids.size()
                                      ? std::vector<float>(c.centroids[cluster].begin(), c.centroids[cluster].end())
                                      : std::vector<float>{};
            EXPECT_EQ(s.embedding, expected) << s.speakerId;
        }
    }
}

TEST(OfflineReconstruction, SpeakerDatabaseIsTheMeanEmbeddingPerSpeaker) {
    const OfflineReconstruction reconstruction{Config()};
    // The active speaker belongs to cluster 0, so its single segment carries {0.5, 2}, values that
    // a float holds exactly, and the mean of one embedding is that embedding.
    const auto segments = reconstruction.buildSegments(segmentation(1, 589, 10.0 / 589, {0}, {{0, 0, 100, 200}}),
                                                       {{0, -2, -2}}, {{0.5, 2}, {1, 1}});
    EXPECT_EQ(reconstruction.buildSpeakerDatabase(segments),
              (std::map<std::string, std::vector<float>>{{"S1", {0.5f, 2.0f}}}));
    // S1 averages to {(1 + 3) / 2, (2 + 4) / 2} = {2, 3}. The S2 segment between them has an
    // embedding of another length and must not disturb that mean.
    const Segments two{{"S1", {1, 2}, 0, 1, 1}, {"S2", {9}, 1, 2, 1}, {"S1", {3, 4}, 2, 3, 1}};
    EXPECT_EQ(reconstruction.buildSpeakerDatabase(two),
              (std::map<std::string, std::vector<float>>{{"S1", {2, 3}}, {"S2", {9}}}));
}

TEST(OfflineReconstruction, ZeroVoteRunsAreReembeddedWithTheSpanEmbedder) {
    Config config;
    // Off by default, as the end of this test shows; a zero-vote run then stays with cluster 0.
    config.zeroVoteReembed.enabled = true;
    const OfflineReconstruction reconstruction(config);
    // The unclustered speaker talks alone for 2 s; a clustered one for 2 s after.
    const auto grid = segmentation(1, 40, 0.1, {0}, {{0, 2, 0, 20}, {0, 0, 20, 40}});
    const std::vector<std::vector<int>> clusters{{0, -2, -2}};
    const std::vector<std::vector<double>> centroids{{1, 0}, {0, 1}};

    std::vector<std::pair<double, double>> calls;
    // Records each request and answers with a vector near the second centroid: its cosine is about
    // 0.11 with S1 and 0.99 with S2.
    const auto towardsS2 = [&](double start, double end) -> std::optional<std::vector<float>> {
        calls.emplace_back(start, end);
        return std::vector<float>{0.1f, 0.9f};
    };
    // The first run moves to S2 but keeps quality 0, because the grid holds no activation for that
    // cluster: re-embedding changes the speaker, not the score.
    expectSegments(reconstruction.buildSegments(grid, clusters, centroids, towardsS2),
                   {{"S2", 0, 2.0, 0}, {"S1", 2.0, 4.0, 1}});
    // One request covers the whole run of 20 frames, and the stretch that already has votes causes
    // none. The assertion also guards the access to calls[0].
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_DOUBLE_EQ(calls[0].first, 0);
    EXPECT_DOUBLE_EQ(calls[0].second, 2.0);

    // A failed embedding, or one no centroid can be compared with, keeps the tie-break cluster.
    for (const auto& failing : std::vector<OfflineReconstruction::SpanEmbedder>{
             [](double, double) { return std::nullopt; },
             [](double, double) {
                 // A zero vector has no direction, so its cosine with a centroid is undefined.
                 return std::optional<std::vector<float>>(std::vector<float>{0, 0});
             },
             [](double, double) {
                 // Three values cannot be compared with centroids of two.
                 return std::optional<std::vector<float>>(std::vector<float>{1, 2, 3});
             }}) {
        // Both stretches now belong to S1 and touch at 2.0 s, so they merge. Quality is weighted
        // by length: (2 × 0 + 2 × 1) / 4 = 0.5.
        expectSegments(reconstruction.buildSegments(grid, clusters, centroids, failing), {{"S1", 0, 4.0, 0.5}});
    }
    // Off by configuration: the embedder is never asked.
    calls.clear();
    OfflineReconstruction(Config()).buildSegments(grid, clusters, centroids, towardsS2);
    EXPECT_TRUE(calls.empty());
}

TEST(ZeroVoteReembedder, RunsAndAssignments) {
    // Five frames without activation in either cluster, so the runs below depend on the speaker
    // counts alone.
    const std::vector<std::vector<double>> zeros(5, std::vector<double>{0, 0});
    using Range = ZeroVoteReembedder::FrameRange;
    // With 0.2 s frames the counts form runs of 0.6 s and 0.2 s, split by the frame without a
    // speaker. A minimum of 0.4 s drops the second. A range excludes its end frame.
    EXPECT_EQ(ZeroVoteReembedder::detectRuns({1, 1, 1, 0, 1}, zeros, 0.2, 0.4), (std::vector<Range>{{0, 3}}));
    // The minimum is inclusive: a run of exactly 0.2 s stays.
    EXPECT_EQ(ZeroVoteReembedder::detectRuns({1, 1, 1, 0, 1}, zeros, 0.2, 0.2), (std::vector<Range>{{0, 3}, {4, 5}}));
    // A frame duration of zero gives no runs, even though a length of 0 would meet a minimum of 0.
    EXPECT_TRUE(ZeroVoteReembedder::detectRuns({1, 1}, zeros, 0, 0).empty());
    EXPECT_TRUE(ZeroVoteReembedder::detectRuns({}, zeros, 0.2, 0).empty());
    // A NaN activation is not zero; an empty row is.
    EXPECT_EQ(ZeroVoteReembedder::detectRuns({1, 1, 1}, {{}, {std::nan("")}, {0}}, 1, 1),
              (std::vector<Range>{{0, 1}, {2, 3}}));
    // Only the frames both lists have.
    EXPECT_EQ(ZeroVoteReembedder::detectRuns({1, 1, 1, 1}, {{0}, {0}}, 1, 1), (std::vector<Range>{{0, 2}}));

    const std::vector<std::vector<double>> centroids{{1, 0}, {1, 3}, {3, 1}};
    // The cosines are about 0.707, 0.894 and 0.894; the centroids have different lengths, which
    // the cosine divides out.
    const auto assigned = ZeroVoteReembedder::assignment({1, 1}, centroids);
    ASSERT_TRUE(assigned);
    EXPECT_EQ(assigned->clusterIndex, 1);  // equal cosines with 1 and 2: the first wins
    ASSERT_EQ(assigned->cosines.size(), 3u);
    EXPECT_NEAR(assigned->cosines[0], std::sqrt(0.5), 1e-15);
    // NaN, a length mismatch, a zero vector, an empty vector and an empty centroid list all give
    // no assignment instead of a default cluster, which lets reconstruction keep its tie-break
    // choice.
    EXPECT_FALSE(ZeroVoteReembedder::assignment({std::nan(""), 1}, centroids));
    EXPECT_FALSE(ZeroVoteReembedder::assignment({1, 1, 1}, centroids));
    EXPECT_FALSE(ZeroVoteReembedder::assignment({0, 0}, centroids));
    EXPECT_FALSE(ZeroVoteReembedder::assignment({}, centroids));
    EXPECT_FALSE(ZeroVoteReembedder::assignment({1, 0}, {}));
}

TEST(OfflineReconstruction, MergingLengthAndExclusiveTrimming) {
    struct Case {
        const char* name;
        std::function<void(Config&)> configure;
        Segments input;
        std::vector<Expected> expected;
    };
    const auto keepOverlaps = [](Config& c) { c.postProcessing.exclusiveSegments = false; };
    const auto defaults = [](Config&) {};
    // Worked numbers: the first case has a gap of 0.05 s and a quality of (2 + 0.975) / 3.95,
    // about 0.753. In the second, S2 comes last in the input although it starts between the S1
    // segments, so merging has to go by start time and not by input order. When S2 is cut from 3-8
    // s to 5-8 s, it keeps 3 of its 5 seconds and its quality shrinks alike: 0.9 × 3 / 5 = 0.54.
    const std::vector<Case> cases{
        {"gap within 0.1 s merges",
         defaults,
         {{"S1", {}, 0, 2, 1}, {"S1", {}, 2.05f, 4, 0.5f}},
         {{"S1", 0, 4, (2 * 1 + 1.95 * 0.5) / 3.95}}},
        {"another speaker between keeps them apart",
         keepOverlaps,
         {{"S1", {}, 0, 2, 1}, {"S1", {}, 2.05f, 4, 1}, {"S2", {}, 2.01f, 3.5f, 1}},
         {{"S1", 0, 2, 1}, {"S2", 2.01, 3.5, 1}, {"S1", 2.05, 4, 1}}},
        {"a wider gap than the larger setting stays",
         [](Config& c) { c.segmentation.minDurationOff = 0.3; },
         {{"S1", {}, 0, 2, 1}, {"S1", {}, 2.25f, 4, 1}, {"S1", {}, 4.6f, 6, 1}},
         {{"S1", 0, 4, 1}, {"S1", 4.6, 6, 1}}},
        {"overlapping segments of one speaker merge",
         defaults,
         {{"S1", {}, 0, 3, 1}, {"S1", {}, 1, 2, 1}},
         {{"S1", 0, 3, 1}}},
        {"below the minimum length is dropped",
         defaults,
         {{"S1", {}, 0, 0.9f, 1}, {"S2", {}, 3, 4, 1}},
         {{"S2", 3, 4, 1}}},
        {"the larger minimum applies",
         [](Config& c) { c.segmentation.minDurationOn = 2.0; },
         {{"S1", {}, 0, 1.5f, 1}, {"S2", {}, 3, 5, 1}},
         {{"S2", 3, 5, 1}}},
        {"the later speaker loses the overlap",
         defaults,
         {{"S1", {}, 0, 5, 1}, {"S2", {}, 3, 8, 0.9f}},
         {{"S1", 0, 5, 1}, {"S2", 5, 8, 0.9 * 3 / 5}}},
        {"a short remainder is dropped", defaults, {{"S1", {}, 0, 5, 1}, {"S2", {}, 3, 5.5f, 1}}, {{"S1", 0, 5, 1}}},
        {"a segment inside another is dropped",
         defaults,
         {{"S1", {}, 0, 5, 1}, {"S2", {}, 3, 4.5f, 1}},
         {{"S1", 0, 5, 1}}},
        {"without exclusive segments overlaps stay",
         keepOverlaps,
         {{"S1", {}, 0, 5, 1}, {"S2", {}, 3, 8, 1}},
         {{"S1", 0, 5, 1}, {"S2", 3, 8, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Config config;
        c.configure(config);
        const OfflineReconstruction reconstruction(config);
        // mergeSegments takes the gap as an argument, so the test works it out from both settings.
        // With minDurationOff at 0.3, a gap of 0.25 s closes and one of 0.6 s stays open.
        const double gap = std::max(config.postProcessing.minGapDurationSeconds, config.segmentation.minDurationOff);
        // Merging comes first, so that the length filter in sanitize judges joined segments and
        // not their pieces.
        expectSegments(reconstruction.sanitize(reconstruction.mergeSegments(c.input, gap)), c.expected);
    }
}

TEST(OfflineReconstruction, MergedAndTrimmedSegmentsGetNewIds) {
    const OfflineReconstruction reconstruction{Config()};
    const Segments input{{"S1", {}, 0, 2, 1}, {"S1", {}, 2.05f, 4, 1}};
    const Segments merged = reconstruction.mergeSegments(input, 0.1);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NE(merged[0].id, input[0].id);
    EXPECT_NE(merged[0].id, input[1].id);
    const Segments overlapping{{"S1", {}, 0, 5, 1}, {"S2", {}, 3, 8, 1}};
    // S1 comes first and loses no time to S2, yet its id changes too, so ids cannot link segments
    // across this step.
    const Segments trimmed = reconstruction.excludeOverlaps(overlapping);
    ASSERT_EQ(trimmed.size(), 2u);
    EXPECT_NE(trimmed[0].id, overlapping[0].id);
    EXPECT_NE(trimmed[1].id, overlapping[1].id);
}

TEST(VDSPOperations, NormaliseAndLogSumExp) {
    EXPECT_EQ(VDSPOperations::l2Normalize({3, 4}), (std::vector<float>{0.6f, 0.8f}));
    // A zero vector comes back unchanged; dividing by its norm would give NaN.
    EXPECT_EQ(VDSPOperations::l2Normalize({0, 0}), (std::vector<float>{0, 0}));
    EXPECT_TRUE(VDSPOperations::l2Normalize({}).empty());
    EXPECT_FLOAT_EQ(VDSPOperations::logSumExp({0, 0}), std::log(2.0f));
    // The sum over nothing is 0, and its logarithm is minus infinity.
    EXPECT_EQ(VDSPOperations::logSumExp({}), -std::numeric_limits<float>::infinity());
    // Large values do not overflow: the maximum is taken out first.
    EXPECT_FLOAT_EQ(VDSPOperations::logSumExp({1000, 1000}), 1000 + std::log(2.0f));
}

}  // namespace
