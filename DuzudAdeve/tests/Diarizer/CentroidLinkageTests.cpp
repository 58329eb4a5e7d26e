/*
 * Checks fastcluster_compute_centroid_linkage from three sides: small examples with known answers,
 * a slow reference that follows the definition, and a replay that accepts whatever order tied
 * merges take. The tests share one row layout: lower node, higher node, distance between the two
 * centroids, points in the merged cluster. Points are nodes 0 to n - 1 and the merge in row k
 * creates node n + k, so later rows can refer to earlier ones. The status table calls the routine
 * directly, while the other tests go through a wrapper that expects success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "DuzudAdeve/FastCluster/fastcluster.h"

namespace {

using Rows = std::vector<std::array<double, 4>>;

// Needs n of at least 1, since n - 1 is unsigned and would wrap at 0. The status check is
// non-fatal, so after a failure the caller still gets n - 1 rows, and any value the routine did
// not write shows up as -1.
Rows linkage(const std::vector<double>& data, std::size_t n, std::size_t dim) {
    std::vector<double> out(4 * (n - 1), -1.0);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(data.data(), n, dim, out.data(), out.size()), FASTCLUSTER_OK);
    Rows rows(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k)
        for (int c = 0; c < 4; ++c) rows[k][std::size_t(c)] = out[4 * k + std::size_t(c)];
    return rows;
}

// The definition itself: merge the two active clusters whose centroids are closest, every step anew.
Rows naiveCentroidLinkage(const std::vector<double>& data, std::size_t n, std::size_t dim) {
    // Indexed by node number: n points plus n - 1 merges. With n = 3, slots 0 to 2 are the points
    // and slots 3 and 4 the merges.
    std::vector<std::vector<double>> centroid(2 * n - 1);
    std::vector<double> size(2 * n - 1, 0);
    std::vector<std::size_t> active;
    for (std::size_t i = 0; i < n; ++i) {
        centroid[i].assign(data.begin() + long(i * dim), data.begin() + long((i + 1) * dim));
        size[i] = 1;
        active.push_back(i);
    }
    Rows rows;
    for (std::size_t made = n; made < 2 * n - 1; ++made) {
        double best = std::numeric_limits<double>::infinity();
        std::size_t a = 0, b = 0;
        // x and y are positions in active, not node numbers. Since y starts after x, a < b holds
        // for the chosen pair, which the erasures below depend on.
        for (std::size_t x = 0; x < active.size(); ++x)
            for (std::size_t y = x + 1; y < active.size(); ++y) {
                double sum = 0;
                for (std::size_t l = 0; l < dim; ++l) {
                    const double d = centroid[active[x]][l] - centroid[active[y]][l];
                    sum += d * d;
                }
                // Squared distances order the pairs just as distances do, so the root is taken
                // only for the row. The strict comparison keeps the first pair found when several
                // tie.
                if (sum < best) {
                    best = sum;
                    a = x;
                    b = y;
                }
            }
        const std::size_t p = active[a], q = active[b];
        centroid[made].resize(dim);
        // The mean is weighted by cluster size, so it stays the mean of all points below the node.
        // For 0, 1 and 10, the first merge gives 0.5 with size 2, the second (0.5 * 2 + 10 * 1) /
        // 3, about 3.67.
        for (std::size_t l = 0; l < dim; ++l)
            centroid[made][l] = (centroid[p][l] * size[p] + centroid[q][l] * size[q]) / (size[p] + size[q]);
        size[made] = size[p] + size[q];
        rows.push_back({double(std::min(p, q)), double(std::max(p, q)), std::sqrt(best), size[made]});
        // The later position goes first; erasing a before b would shift b's entry down by one and
        // remove the wrong cluster.
        active.erase(active.begin() + long(b));
        active.erase(active.begin() + long(a));
        active.push_back(made);
    }
    return rows;
}

TEST(CentroidLinkage, WorkedExamples) {
    // Two points at distance 5.
    EXPECT_EQ(linkage({0, 0, 3, 4}, 2, 2), (Rows{{0, 1, 5, 2}}));
    // Points on a line at 0, 1 and 10: the pair first, then its centroid 0.5 with 10 at distance 9.5.
    EXPECT_EQ(linkage({0, 1, 10}, 3, 1), (Rows{{0, 1, 1, 2}, {2, 3, 9.5, 3}}));
}

// Several rows combine two conditions to fix which check comes first. Null data wins over n = 0,
// and a huge n is reported as too large although four output values would also be too few. A
// single point needs no rows, so it succeeds even with an output count of 0.
TEST(CentroidLinkage, StatusTableLeavesTheOutputUntouchedOnEveryFailure) {
    const std::vector<double> two{0, 0, 3, 4};
    const std::vector<double> withNan{0, 0, std::nan(""), 4, 1, 1};
    const double one[] = {7};
    struct Case {
        const char* name;
        const double* data;
        uint64_t n;
        uint64_t dim;
        bool nullOut;
        uint64_t outCount;
        int32_t status;
    };
    const std::vector<Case> cases{
        {"null data", nullptr, 2, 2, false, 4, FASTCLUSTER_INVALID_ARGUMENT},
        {"null output", two.data(), 2, 2, true, 4, FASTCLUSTER_INVALID_ARGUMENT},
        {"null data before n = 0", nullptr, 0, 2, false, 4, FASTCLUSTER_INVALID_ARGUMENT},
        {"no points", two.data(), 0, 0, false, 0, FASTCLUSTER_OK},
        {"dimension 0", two.data(), 2, 0, false, 4, FASTCLUSTER_INVALID_ARGUMENT},
        {"n too large", two.data(), uint64_t{1} << 31, 2, false, 4, FASTCLUSTER_TOO_LARGE},
        {"dim too large", two.data(), 2, uint64_t{1} << 31, false, 4, FASTCLUSTER_TOO_LARGE},
        {"output one short", two.data(), 2, 2, false, 3, FASTCLUSTER_OUTPUT_TOO_SHORT},
        {"short output before n = 1", one, 1, 1, false, 0, FASTCLUSTER_OK},
        {"one point", one, 1, 1, false, 4, FASTCLUSTER_OK},
        {"NaN coordinate", withNan.data(), 3, 2, false, 8, FASTCLUSTER_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight values cover the largest count in the table, 4 * (3 - 1) for three points. The
        // fill is renewed for each case, and the successful cases must leave it alone too, because
        // they have no merge to write.
        std::vector<double> out(8, 42.0);
        EXPECT_EQ(
            fastcluster_compute_centroid_linkage(c.data, c.n, c.dim, c.nullOut ? nullptr : out.data(), c.outCount),
            c.status);
        EXPECT_EQ(out, std::vector<double>(8, 42.0));
    }
    // The boundary next to the "output one short" case: two points need exactly 4 * (2 - 1) = 4
    // values, so 4 is accepted where 3 is not.
    std::vector<double> exact(4, 42.0);
    EXPECT_EQ(fastcluster_compute_centroid_linkage(two.data(), 2, 2, exact.data(), 4), FASTCLUSTER_OK);
}

TEST(CentroidLinkage, EqualsTheNaiveDefinitionOnRandomSets) {
    // The seed fixes the engine's sequence, but the standard leaves the algorithm of
    // normal_distribution open, so the points may differ between standard libraries. The
    // comparison does not depend on particular values.
    std::mt19937_64 random(20261214);
    std::normal_distribution<double> noise(0, 1);
    for (std::size_t n : {2, 3, 5, 17, 64, 200}) {
        for (std::size_t dim : {1, 3, 16}) {
            SCOPED_TRACE("n " + std::to_string(n) + " dim " + std::to_string(dim));
            // Clustered points, so merges run inside and across groups (and centroid inversions occur).
            std::vector<std::vector<double>> centres(4, std::vector<double>(dim));
            for (auto& c : centres)
                for (double& x : c) x = 4 * noise(random);
            std::vector<double> data(n * dim);
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t l = 0; l < dim; ++l) data[i * dim + l] = centres[i % 4][l] + noise(random);
            const Rows fast = linkage(data, n, dim);
            const Rows naive = naiveCentroidLinkage(data, n, dim);
            ASSERT_EQ(fast.size(), naive.size());
            for (std::size_t k = 0; k < fast.size(); ++k) {
                // Node numbers are compared exactly, which works because continuous random
                // coordinates practically never tie. Only the distance gets a tolerance, as the
                // two computations may round differently.
                ASSERT_EQ(fast[k][0], naive[k][0]) << "row " << k;
                ASSERT_EQ(fast[k][1], naive[k][1]) << "row " << k;
                ASSERT_NEAR(fast[k][2], naive[k][2], 1e-12) << "row " << k;
                ASSERT_EQ(fast[k][3], naive[k][3]) << "row " << k;
            }
            EXPECT_EQ(fast.back()[3], double(n));
        }
    }
}

// Only the first row is compared. In {0, 2, 1, 2} nodes 0 and 2 merge at distance 1 into a cluster
// of 2 points.
TEST(CentroidLinkage, TiedCandidatesGoToTheLowestNumberedNode) {
    // Point 2 is equally far from points 0 and 1, which are farther apart: 2 merges with 0.
    EXPECT_EQ(linkage({-1, 1, 0}, 3, 1)[0], (std::array<double, 4>{0, 2, 1, 2}));
    // Identical points merge at distance 0.
    EXPECT_EQ(linkage({5, 5, 9}, 3, 1)[0], (std::array<double, 4>{0, 1, 0, 2}));
}

}  // namespace

namespace {

// With many exactly equal distances (points on a small integer grid, duplicates included) the merge
// order is the heap's, not the naive scan's; the dendrogram must still be a valid tree in which every
// merge joins two active clusters at their centroid distance, and no active pair was closer.
TEST(CentroidLinkage, TiesStillGiveAValidGreedyTree) {
    std::mt19937 random(99);
    // Coordinates 0 to 3 in two dimensions give just 16 positions, while n grows from 5 to 62.
    // From n = 17 on, duplicates are therefore certain.
    std::uniform_int_distribution<int> coordinate(0, 3);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t n = 5 + std::size_t(trial) * 3, dim = 2;
        std::vector<double> data(n * dim);
        for (double& x : data) x = coordinate(random);
        const Rows rows = linkage(data, n, dim);

        // These vectors replay the merges and are indexed by node number. Each row appends one
        // entry to all three, so before row k they hold n + k nodes and the new cluster lands at
        // index n + k.
        std::vector<std::vector<double>> centroid;
        std::vector<double> size;
        for (std::size_t i = 0; i < n; ++i) {
            centroid.push_back({data[i * dim], data[i * dim + 1]});
            size.push_back(1);
        }
        std::vector<bool> active(n, true);
        const auto distance = [&](std::size_t a, std::size_t b) {
            return std::hypot(centroid[a][0] - centroid[b][0], centroid[a][1] - centroid[b][1]);
        };
        for (std::size_t k = 0; k < rows.size(); ++k) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " row " + std::to_string(k));
            const auto a = std::size_t(rows[k][0]), b = std::size_t(rows[k][1]);
            // The strict order also rules out a node merging with itself. Together with the next
            // check it must precede the lookups in active, which has n + k entries at this point.
            // These checks are fatal because a bad node number would index past the end.
            ASSERT_LT(a, b);
            ASSERT_LT(b, n + k);
            ASSERT_TRUE(active[a] && active[b]);
            EXPECT_NEAR(rows[k][2], distance(a, b), 1e-12);
            // Has to run while a and b are still active and before the merged node is added, since
            // the greedy rule concerns the clusters present before this merge. The tolerance lets
            // through pairs that tie with the chosen one but differ by rounding.
            for (std::size_t x = 0; x < active.size(); ++x)
                for (std::size_t y = x + 1; y < active.size(); ++y)
                    if (active[x] && active[y]) {
                        ASSERT_GE(distance(x, y) + 1e-12, rows[k][2]) << x << " " << y;
                    }
            ASSERT_EQ(rows[k][3], size[a] + size[b]);
            std::vector<double> merged(dim);
            for (std::size_t l = 0; l < dim; ++l)
                merged[l] = (centroid[a][l] * size[a] + centroid[b][l] * size[b]) / (size[a] + size[b]);
            centroid.push_back(merged);
            size.push_back(size[a] + size[b]);
            // Retiring both nodes makes any later row that reuses one of them fail the activity
            // check above.
            active[a] = active[b] = false;
            active.push_back(true);
        }
    }
}

}  // namespace
