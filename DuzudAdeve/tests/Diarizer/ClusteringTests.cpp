#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

#include "DuzudAdeve/Diarizer/Offline/AHCClustering.h"
#include "DuzudAdeve/Diarizer/HungarianAssignment.h"
#include "DuzudAdeve/Diarizer/Offline/ConstrainedClusterAssignment.h"
#include "DuzudAdeve/Diarizer/Offline/KMeansClustering.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/VBxClustering.h"

namespace {

using namespace DuzudAdeve;
using Vectors = std::vector<std::vector<double>>;

// ---- Agglomerative clustering

TEST(AHCClustering, ClustersAreNumberedByFirstAppearance) {
    const std::vector<double> x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const AHCClustering ahc;
    EXPECT_EQ(ahc.cluster({x, y, x, z}, 0.5), (std::vector<int>{0, 1, 0, 2}));
    EXPECT_EQ(ahc.cluster({{2, 0.01, 0}, {0, 3, 0}, {5, 0, 0}}, 0.5), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(AHCClustering::remapClusterIds({7, 3, 7, 1, 3}), (std::vector<int>{0, 1, 0, 2, 1}));
}

TEST(AHCClustering, DegenerateInputs) {
    const AHCClustering ahc;
    EXPECT_TRUE(ahc.cluster({}, 0.6).empty());
    EXPECT_EQ(ahc.cluster({{1, 2}}, 0.6), std::vector<int>{0});
    EXPECT_EQ(ahc.cluster({{}, {}, {}}, 0.6), (std::vector<int>{0, 0, 0}));
    // Identical vectors merge at distance 0, whatever the threshold; a NaN threshold is used as 0.
    EXPECT_EQ(ahc.cluster({{1, 1}, {2, 2}, {0, 1}}, std::nan("")), (std::vector<int>{0, 0, 1}));
    // A NaN feature makes the linkage routine fail: every vector is its own cluster.
    EXPECT_EQ(ahc.cluster({{1, 0}, {1, 0}, {std::nan(""), 1}}, 0.6), (std::vector<int>{0, 1, 2}));
}

TEST(AHCClustering, ThresholdIsInclusiveAndClamped) {
    // Unit vectors at 90°: centroid distance √2.
    const Vectors orthogonal{{1, 0}, {0, 1}};
    const AHCClustering ahc;
    EXPECT_EQ(ahc.cluster(orthogonal, std::sqrt(2.0)), (std::vector<int>{0, 0}));
    EXPECT_EQ(ahc.cluster(orthogonal, std::nextafter(std::sqrt(2.0), 0.0)), (std::vector<int>{0, 1}));
    // Above 2 is clamped to 2, which holds all unit vectors; below 0 to 0.
    EXPECT_EQ(ahc.cluster({{1, 0}, {-1, 0}, {0, 1}}, 7), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(ahc.cluster(orthogonal, -1), (std::vector<int>{0, 1}));
    EXPECT_DOUBLE_EQ(ahc.clampDistanceThreshold(3), 2);
    EXPECT_DOUBLE_EQ(ahc.clampDistanceThreshold(-0.5), 0);
    EXPECT_DOUBLE_EQ(ahc.clampDistanceThreshold(std::nan("")), 0);
    EXPECT_DOUBLE_EQ(ahc.clampDistanceThreshold(0.6), 0.6);
    // A zero vector is the origin: distance 1 from every unit vector.
    EXPECT_EQ(ahc.cluster({{0, 0}, {3, 0}}, 1.0), (std::vector<int>{0, 0}));
    EXPECT_EQ(ahc.cluster({{0, 0}, {3, 0}}, 0.99), (std::vector<int>{0, 1}));
}

TEST(AHCClustering, AnInversionBelowTheCutStaysOneCluster) {
    // Node 3 merges leaves 0 and 1 at 1.0; node 4 merges node 3 with leaf 2 at 0.8 (an inversion).
    const std::vector<double> dendrogram{0, 1, 1.0, 2, 2, 3, 0.8, 3};
    EXPECT_EQ(AHCClustering::assignmentsFromDendrogram(dendrogram, 3, 0.9), (std::vector<int>{0, 0, 0}));
    // Cut below the root: the root's right child (node 3) is examined first.
    EXPECT_EQ(AHCClustering::assignmentsFromDendrogram(dendrogram, 3, 0.5), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(AHCClustering::assignmentsFromDendrogram(dendrogram, 3, 1.0), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(AHCClustering::assignmentsFromDendrogram(std::vector<double>{}, 0, 1).empty());
    // A malformed row is ignored instead of read out of bounds; its leaves get their own labels.
    EXPECT_EQ(AHCClustering::assignmentsFromDendrogram(std::vector<double>{0, 9, 0.1, 2}, 2, 1),
              (std::vector<int>{0, 1}));
}

TEST(AHCClustering, NormalisedFeaturesAreUnitRowsOrZero) {
    EXPECT_EQ(AHCClustering::normalizeFeatures({{4, 0}, {0, 0}, {0, -2}, {1}}, 2),
              (std::vector<double>{1, 0, 0, 0, 0, -1, 1, 0}));
}

// ---- K-means, constraints and assignment

Vectors groups(int perGroup, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, 0.05);
    const Vectors centres{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Vectors out;
    for (int i = 0; i < perGroup; ++i)
        for (const auto& c : centres) {
            auto v = c;
            for (double& x : v) x += noise(random);
            out.push_back(v);
        }
    return out;
}

TEST(KMeansClustering, RepeatablePerSeed) {
    const Vectors data = groups(6, 5);
    const auto a = KMeansClustering::clusterWithCentroids(data, 3, 100, 3);
    const auto b = KMeansClustering::clusterWithCentroids(data, 3, 100, 3);
    EXPECT_EQ(a.clusters, b.clusters);
    EXPECT_EQ(a.centroids, b.centroids);
    ASSERT_EQ(a.centroids.size(), 3u);
    ASSERT_EQ(a.clusters.size(), data.size());
    for (int label : a.clusters) EXPECT_TRUE(label >= 0 && label < 3);
}

TEST(KMeansClustering, GeneratorAndUniformDraw) {
    KMeansClustering::SeededRNG rng{0};
    EXPECT_EQ(rng.next(), 1442695040888963407ULL);
    EXPECT_EQ(rng.next(), 1442695040888963407ULL * 6364136223846793005ULL + 1442695040888963407ULL);
    // The high half of the 128-bit product.
    KMeansClustering::SeededRNG draw{0};
    const unsigned __int128 product = static_cast<unsigned __int128>(1442695040888963407ULL) * 10;
    EXPECT_EQ(draw.uniform(10), static_cast<std::uint64_t>(product >> 64));
    KMeansClustering::SeededRNG many{42};
    for (int i = 0; i < 1000; ++i) EXPECT_LT(many.uniform(7), 7u);
}

TEST(KMeansClustering, EdgeCases) {
    EXPECT_TRUE(KMeansClustering::clusterWithCentroids({}, 3, 10, 0).clusters.empty());
    // k of at least N: every vector its own cluster, unnormalised.
    const Vectors two{{3, 4}, {0, 2}};
    const auto own = KMeansClustering::clusterWithCentroids(two, 5, 10, 0);
    EXPECT_EQ(own.clusters, (std::vector<int>{0, 1}));
    EXPECT_EQ(own.centroids, two);
    const auto none = KMeansClustering::clusterWithCentroids(two, 0, 10, 0);
    EXPECT_EQ(none.clusters, (std::vector<int>{0, 0}));
    EXPECT_TRUE(none.centroids.empty());
    EXPECT_EQ(KMeansClustering::clusterWithCentroids({{}, {}}, 1, 10, 0).clusters, (std::vector<int>{0, 0}));
    // No iterations: zeros and the initial centroids, which are normalised input vectors.
    const auto initial = KMeansClustering::clusterWithCentroids({{3, 4}, {0, 2}, {5, 0}}, 2, 0, 1);
    EXPECT_EQ(initial.clusters, (std::vector<int>{0, 0, 0}));
    ASSERT_EQ(initial.centroids.size(), 2u);
    for (const auto& c : initial.centroids) EXPECT_NEAR(std::hypot(c[0], c[1]), 1.0, 1e-12);
    EXPECT_EQ(KMeansClustering::normalizeEmbeddings({{0, 0}, {0, 5}}), (Vectors{{0, 0}, {0, 1}}));
}

TEST(KMeansClustering, AnEmptyClusterIsRefilledNotDropped) {
    // Two distinct vectors and k = 3: an initial centroid repeats, its cluster stays empty after the first
    // assignment and takes a drawn input vector instead of a mean of nothing.
    const Vectors data{{1, 0}, {1, 0}, {0, 1}, {0, 1}};
    for (std::uint64_t seed = 0; seed < 8; ++seed) {
        SCOPED_TRACE(seed);
        const auto result = KMeansClustering::clusterWithCentroids(data, 3, 1, seed);
        ASSERT_EQ(result.centroids.size(), 3u);
        for (const auto& c : result.centroids) EXPECT_TRUE(c == data[0] || c == data[2]) << c[0] << ", " << c[1];
        std::vector<int> labels = result.clusters;
        std::sort(labels.begin(), labels.end());
        EXPECT_EQ(std::unique(labels.begin(), labels.end()) - labels.begin(), 2);
    }
}

TEST(SpeakerCountConstraints, Resolve) {
    struct Case {
        int embeddings;
        std::optional<int> exact, min, max;
        SpeakerCountConstraints expected;
    };
    const std::vector<Case> cases{
        {10, 3, std::nullopt, std::nullopt, {3, 3, 3}},
        {10, std::nullopt, 5, 2, {2, 2, 2}},  // warns, min clamped to max
        {4, std::nullopt, std::nullopt, std::nullopt, {std::nullopt, 1, 4}},
        {0, std::nullopt, std::nullopt, std::nullopt, {1, 1, 1}},
        {1, std::nullopt, std::nullopt, std::nullopt, {1, 1, 1}},
        {3, 8, std::nullopt, std::nullopt, {3, 3, 3}},
        {10, std::nullopt, 2, std::nullopt, {std::nullopt, 2, 10}},
        {10, 4, 1, 9, {4, 4, 4}},  // the exact count overrides both bounds
        {10, std::nullopt, -3, 0, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.embeddings);
        EXPECT_EQ(SpeakerCountConstraints::resolve(c.embeddings, c.exact, c.min, c.max), c.expected);
    }
}

// Minimum total cost over every permutation.
std::int64_t bruteForce(const std::vector<std::int64_t>& cost, std::size_t n) {
    std::vector<std::size_t> columns(n);
    std::iota(columns.begin(), columns.end(), 0);
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    do {
        std::int64_t total = 0;
        for (std::size_t r = 0; r < n; ++r) total += cost[r * n + columns[r]];
        best = std::min(best, total);
    } while (std::next_permutation(columns.begin(), columns.end()));
    return best;
}

TEST(HungarianAssignment, SolveEqualsBruteForceOnSeededSmallMatrices) {
    std::mt19937 random(37);
    for (int trial = 0; trial < 300; ++trial) {
        const std::size_t n = 1 + std::size_t(trial % 6);
        std::uniform_int_distribution<std::int64_t> value(trial % 2 ? -50 : 0, trial % 3 ? 9 : 1'000'000);
        std::vector<std::int64_t> cost(n * n);
        for (auto& c : cost) c = value(random);
        const auto assignment = HungarianAssignment::solve(cost, n);
        ASSERT_EQ(assignment.size(), n);
        std::vector<int> sorted = assignment;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> expectedColumns(n);
        std::iota(expectedColumns.begin(), expectedColumns.end(), 0);
        ASSERT_EQ(sorted, expectedColumns) << "not a permutation, trial " << trial;
        std::int64_t total = 0;
        for (std::size_t r = 0; r < n; ++r) total += cost[r * n + std::size_t(assignment[r])];
        ASSERT_EQ(total, bruteForce(cost, n)) << "trial " << trial;
    }
    EXPECT_TRUE(HungarianAssignment::solve({}, 0).empty());
}

TEST(HungarianAssignment, MaxScoreAssignmentShapes) {
    // More rows than columns: one row goes without.
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{0.9, 0.1}, {0.8, 0.7}, {0.2, 0.3}}),
              (std::vector<int>{0, 1, -1}));
    // More columns than rows: one column unused.
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{0.1, 0.9, 0.5}, {0.2, 0.8, 0.6}}), (std::vector<int>{1, 2}));
    EXPECT_TRUE(HungarianAssignment::maxScoreAssignment({}).empty());
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{}, {}}), (std::vector<int>{-1, -1}));
    // A NaN score is never preferred to a finite one, even a very low one.
    const double nan = std::nan("");
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{nan, -5.0}}), std::vector<int>{1});
    EXPECT_EQ(HungarianAssignment::maxScoreAssignment({{nan, nan}, {nan, 0.3}}), (std::vector<int>{0, 1}));
}

TEST(ConstrainedClusterAssignment, SpeakersOfOneChunkGetDistinctClusters) {
    // Chunk 0's two speakers both prefer cluster 0; the total is best with the second taking cluster 1.
    const Vectors scores{{0.9, 0.1}, {0.95, 0.8}, {0.9, 0.2}, {0.7, 0.3}};
    EXPECT_EQ(ConstrainedClusterAssignment::assign(scores, {0, 0, 1, 2}), (std::vector<int>{0, 1, 0, 0}));
    // One cluster: the chunk's weaker pairing stays unassigned (−2).
    EXPECT_EQ(ConstrainedClusterAssignment::assign({{0.9}, {0.4}, {0.1}}, {5, 5, 6}), (std::vector<int>{0, -2, 0}));
    // More embeddings in a chunk than centroids.
    EXPECT_EQ(ConstrainedClusterAssignment::assign({{0.2, 0.9}, {0.8, 0.1}, {0.5, 0.5}}, {1, 1, 1}),
              (std::vector<int>{1, 0, -2}));
}

// ---- VBx

OfflineDiarizerConfig vbxConfig(int iterations) {
    OfflineDiarizerConfig config;
    config.vbx.maxIterations = iterations;
    return config;
}

TEST(VBxClustering, RowsAndWeightsAreDistributions) {
    // Three well separated speakers of 40 PLDA vectors each, the warm start right.
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0, 1);
    Vectors rho;
    std::vector<int> warm;
    for (int i = 0; i < 120; ++i) {
        std::vector<double> v(16);
        for (std::size_t d = 0; d < v.size(); ++d) v[d] = (d % 3 == std::size_t(i % 3) ? 6.0 : 0.0) + noise(random);
        rho.push_back(v);
        warm.push_back(i % 3);
    }
    const VBxClustering vbx(vbxConfig(20), std::vector<double>(16, 2.0));
    const VBxOutput out = vbx.refine(rho, warm);
    ASSERT_EQ(out.gamma.size(), rho.size());
    for (const auto& row : out.gamma) EXPECT_NEAR(std::accumulate(row.begin(), row.end(), 0.0), 1.0, 1e-12);
    EXPECT_NEAR(std::accumulate(out.pi.begin(), out.pi.end(), 0.0), 1.0, 1e-12);
    EXPECT_EQ(out.numClusters, 3);
    EXPECT_FALSE(out.elbos.empty());
    EXPECT_LE(out.elbos.size(), 20u);
    ASSERT_EQ(out.hardClusters.size(), 1u);
    EXPECT_EQ(out.hardClusters[0], warm);  // well separated: the warm start holds
    EXPECT_TRUE(out.centroids.empty());
    EXPECT_FALSE(out.wasAdjusted);
}

TEST(VBxClustering, ZeroIterationsGiveTheSmoothedWarmStart) {
    const VBxClustering vbx(vbxConfig(1), {1, 1});
    // maxIterations is validated ≥ 1 in the configuration; the iteration routine itself accepts 0.
    const std::vector<double> features{1, 0, 0, 1, 1, 1};
    const auto run = VBxClustering::runVBx(features, 3, 2, std::vector<double>{1, 1}, {1, 0, 0, 1, 0, 1}, 2, 0, 1e-4,
                                           0.07, 0.8, 7.0);
    const double e7 = std::exp(7.0);
    const std::vector<double> expected{e7 / (e7 + 1), 1 / (e7 + 1), 1 / (e7 + 1),
                                       e7 / (e7 + 1), 1 / (e7 + 1), e7 / (e7 + 1)};
    ASSERT_EQ(run.gamma.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(run.gamma[i], expected[i], 1e-15);
    EXPECT_EQ(run.pi, (std::vector<double>{0.5, 0.5}));
    EXPECT_TRUE(run.elbos.empty());
    // One speaker (an empty warm start): every label 0 and pi = [1].
    const VBxOutput single = vbx.refine({{1, 2}, {3, 4}}, {});
    EXPECT_EQ(single.hardClusters, (std::vector<std::vector<int>>{{0, 0}}));
    EXPECT_EQ(single.pi, std::vector<double>{1.0});
}

TEST(VBxClustering, OneIterationCheckedByHand) {
    // N = 2, D = 1, S = 2, Phi = 1, Fa = Fb = 1, no smoothing, one-hot warm start.
    const std::vector<double> x{1, -1};
    const auto run = VBxClustering::runVBx(x, 2, 1, std::vector<double>{1}, {1, 0, 0, 1}, 2, 1, 1e-4, 1, 1, -1);
    // n = [1, 1]; invL = 1/2; alpha = 1/2 · [1, −1]; q = 1/2 + 1/4 = 3/4; G = −½(1 + ln 2π).
    const double G = -0.5 * (1 + 1.8378770664093453);
    const double p11 = 0.5 - 0.375 + G, p12 = -0.5 - 0.375 + G;  // row 0 against speakers 0 and 1
    const double lpi = std::log(0.5);
    const double z = std::exp(p11 + lpi) + std::exp(p12 + lpi);
    EXPECT_NEAR(run.gamma[0], std::exp(p11 + lpi) / z, 1e-15);
    EXPECT_NEAR(run.gamma[1], std::exp(p12 + lpi) / z, 1e-15);
    EXPECT_NEAR(run.gamma[2], run.gamma[1], 1e-15);  // symmetric
    EXPECT_NEAR(run.pi[0], 0.5, 1e-15);
    const double logpx = 2 * (std::log(z));
    const double elbo = logpx + 0.5 * (2 * std::log(0.5) - 1.0 - 0.5 + 2);
    ASSERT_EQ(run.elbos.size(), 1u);
    EXPECT_NEAR(run.elbos[0], elbo, 1e-12);
}

TEST(VBxClustering, PsiOfTheWrongLengthEqualsOnes) {
    const Vectors rho{{1, 0.2, 0.1}, {0.9, 0.1, 0}, {0, 1, 0.3}, {0.1, 1.1, 0}};
    const std::vector<int> warm{0, 0, 1, 1};
    const VBxOutput wrong = VBxClustering(vbxConfig(5), {2, 2}).refine(rho, warm);
    const VBxOutput ones = VBxClustering(vbxConfig(5), {1, 1, 1}).refine(rho, warm);
    EXPECT_EQ(wrong, ones);
    // A warm-start label beyond the cluster count is clamped to the last cluster.
    const VBxOutput clamped = VBxClustering(vbxConfig(1), {1, 1, 1}).refine(rho, {0, 0, 9, 9});
    EXPECT_EQ(clamped.numClusters, 2);
    EXPECT_EQ(clamped.hardClusters[0], (std::vector<int>{0, 0, 1, 1}));
}

TEST(VBxClustering, EmptyInputAndSizeErrors) {
    const VBxClustering vbx(vbxConfig(3), {});
    EXPECT_EQ(vbx.refine({}, {}), VBxOutput{});
    EXPECT_EQ(vbx.refine({{}, {}}, {0, 1}), VBxOutput{});
    const std::vector<double> one{1};
    const std::size_t tooMany = std::size_t(std::numeric_limits<int>::max()) + 1;
    const auto message = [&](std::size_t n, std::size_t s, std::size_t d) {
        try {
            VBxClustering::runVBx(one, n, d, one, {1}, s, 1, 1e-4, 1, 1, 7);
        } catch (const OfflineDiarizationError& error) {
            return error.message();
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(tooMany, tooMany, tooMany), "VBx frame count exceeds supported range");
    EXPECT_EQ(message(1, tooMany, tooMany), "VBx speaker count exceeds supported range");
    EXPECT_EQ(message(1, 1, tooMany), "VBx feature dimension exceeds supported range");
}

TEST(VBxOutput, ClusterCounts) {
    VBxOutput out;
    out.pi = {0.5, 1e-7, 2e-7, 0.0, std::nan("")};
    EXPECT_EQ(out.activeClusterCount(), 2);
    out.pi.clear();
    out.numClusters = 4;
    EXPECT_EQ(out.activeClusterCount(), 4);
    out.gamma = {{0.2, 0.8}, {0.9, 0.1}, {0.5, 0.5}};
    EXPECT_EQ(out.assignedClusterCount(), 2);
    out.gamma = {{}, {}};
    EXPECT_EQ(out.assignedClusterCount(), 4);
    out.gamma = {{0.1, 0.2, 0.7}, {std::nan(""), 0.3, 0.1}};
    EXPECT_EQ(out.assignedClusterCount(), 2);  // the NaN row keeps column 0
}

TEST(VBxClustering, ConstraintsReclusterOnlyOutsideTheBounds) {
    const Vectors embeddings = groups(4, 11);  // three clear groups of four
    VBxOutput out;
    out.gamma = Vectors(embeddings.size(), std::vector<double>{1.0, 0.0});
    out.pi = {1.0, 0.0};
    out.numClusters = 2;
    out.hardClusters = {std::vector<int>(embeddings.size(), 0)};
    EXPECT_EQ(VBxClustering::applyConstraints(out, embeddings, std::nullopt), out);
    EXPECT_EQ(VBxClustering::applyConstraints(out, embeddings, SpeakerCountConstraints{std::nullopt, 1, 2}), out);

    const VBxOutput three = VBxClustering::applyConstraints(out, embeddings, SpeakerCountConstraints{3, 3, 3});
    EXPECT_TRUE(three.wasAdjusted);
    EXPECT_EQ(three.originalClusterCount, 1);
    EXPECT_EQ(three.numClusters, 3);
    EXPECT_EQ(three.centroids.size(), 3u);
    EXPECT_EQ(three.gamma, out.gamma);
    const auto& labels = three.hardClusters.at(0);
    for (std::size_t i = 3; i < labels.size(); ++i) EXPECT_EQ(labels[i], labels[i % 3]);
    EXPECT_NE(labels[0], labels[1]);
    EXPECT_NE(labels[1], labels[2]);

    // Assigned count inside the bounds but active count outside: still re-clusters, reporting the active count.
    VBxOutput split = out;
    split.pi = {0.4, 0.3, 0.3};
    split.numClusters = 3;
    const VBxOutput fewer =
        VBxClustering::applyConstraints(split, embeddings, SpeakerCountConstraints{std::nullopt, 1, 2});
    EXPECT_TRUE(fewer.wasAdjusted);
    EXPECT_EQ(fewer.originalClusterCount, 3);
    EXPECT_EQ(fewer.numClusters, 2);

    // A target of at least the number of embeddings: each its own cluster and its own centroid.
    const Vectors two{{1, 0}, {0, 2}};
    VBxOutput small;
    small.gamma = {{1.0}, {1.0}};
    small.pi = {1.0};
    small.numClusters = 1;
    const VBxOutput own = VBxClustering::applyConstraints(small, two, SpeakerCountConstraints{2, 2, 2});
    EXPECT_EQ(own.hardClusters, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(own.centroids, two);
}

}  // namespace

namespace {

struct RecordingSink : DuzudAdeve::TraceSink {
    std::vector<std::string> events;
    void intervalBegan(std::string_view subsystem, std::string_view name) override {
        events.push_back("begin " + std::string(subsystem) + " " + std::string(name));
    }
    void intervalEnded(std::string_view subsystem, std::string_view name) override {
        events.push_back("end " + std::string(subsystem) + " " + std::string(name));
    }
};

TEST(ClusteringTrace, LongPassesAreNamedIntervals) {
    using namespace DuzudAdeve;
    auto sink = std::make_shared<RecordingSink>();
    const Signposter signposter(offlineDiarizerTraceSubsystem, sink);
    const Vectors data{{1, 0}, {0, 1}, {1, 0.1}};
    AHCClustering(AppLogger("OfflineDiarizer"), signposter).cluster(data, 0.5);
    VBxClustering(OfflineDiarizerConfig(), {1, 1}, AppLogger("OfflineDiarizer"), signposter).refine(data, {0, 1, 0});
    KMeansClustering::clusterWithCentroids(data, 2, 10, 0, signposter);
    const std::string s = "rez.urevuzerid.adeduzerodu ";
    EXPECT_EQ(sink->events, (std::vector<std::string>{
                                "begin " + s + "Agglomerative Hierarchical Clustering",
                                "end " + s + "Agglomerative Hierarchical Clustering",
                                "begin " + s + "VBx Clustering Algorithm", "end " + s + "VBx Clustering Algorithm",
                                "begin " + s + "KMeans Clustering", "end " + s + "KMeans Clustering"}));
    // Without a sink nothing is recorded and nothing fails.
    AHCClustering().cluster(data, 0.5);
    EXPECT_EQ(sink->events.size(), 6u);
}

}  // namespace
