/*
 * Clusters embeddings into a requested number of groups with k-means, and resolves speaker count
 * limits into a consistent range. clusterWithCentroids() normalizes the vectors, draws starting
 * centroids and then alternates assignment and mean update until the labels stop changing or the
 * iteration limit is reached. One seeded generator supplies all the random draws, so the number
 * and order of draws are part of a reproducible result.
 */
#include "DuzudAdeve/Diarizer/Offline/KMeansClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve {

namespace {

using Vectors = std::vector<std::vector<double>>;

const AppLogger& kMeansLogger() {
    static const AppLogger logger("KMeansClustering");
    return logger;
}

// Runs over the length of a, so b must be at least as long; assignToCentroids() compares the sizes
// before calling.
double squaredDistance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t d = 0; d < a.size(); ++d) {
        const double difference = a[d] - b[d];
        sum += difference * difference;
    }
    return sum;
}

// Takes the first k entries of a shuffled index list, so no position is drawn twice; k must not
// exceed the number of embeddings.
Vectors initializeCentroids(const Vectors& embeddings, std::size_t k, KMeansClustering::SeededRNG& rng) {
    std::vector<std::size_t> order(embeddings.size());
    std::iota(order.begin(), order.end(), 0);
    // The whole list is shuffled although k entries are used. Stopping early would leave the
    // generator in another state and change the later draws in updateCentroids().
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        const auto r = static_cast<std::size_t>(rng.uniform(order.size() - i));
        std::swap(order[i], order[i + r]);
    }
    Vectors centroids;
    for (std::size_t i = 0; i < k; ++i) centroids.push_back(embeddings[order[i]]);
    return centroids;
}

// Nearest centroid by squared distance; a centroid of another length is farthest, ties go to the lower
// index, and with no centroids every vector is 0.
std::vector<int> assignToCentroids(const Vectors& embeddings, const Vectors& centroids) {
    std::vector<int> labels(embeddings.size(), 0);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t c = 0; c < centroids.size(); ++c) {
            // The largest finite value still beats the initial infinity, so a mismatched centroid
            // can win if there is nothing closer. A NaN distance never wins, and the label then
            // stays 0.
            const double distance = centroids[c].size() == embeddings[i].size()
                                        ? squaredDistance(embeddings[i], centroids[c])
                                        : std::numeric_limits<double>::max();
            if (distance < best) {
                best = distance;
                labels[i] = static_cast<int>(c);
            }
        }
    }
    return labels;
}

// Members' means; a cluster left without members takes a randomly drawn vector instead of vanishing.
Vectors updateCentroids(const Vectors& embeddings, const std::vector<int>& assignments, std::size_t k,
                        std::size_t dimension, KMeansClustering::SeededRNG& rng) {
    Vectors sums(k, std::vector<double>(dimension, 0.0));
    std::vector<std::size_t> counts(k, 0);
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto c = static_cast<std::size_t>(assignments[i]);
        for (std::size_t d = 0; d < dimension && d < embeddings[i].size(); ++d) sums[c][d] += embeddings[i][d];
        ++counts[c];
    }
    for (std::size_t c = 0; c < k; ++c) {
        // Handled before the division, which would otherwise be by zero.
        if (counts[c] == 0) {
            sums[c] = embeddings.empty() ? std::vector<double>(dimension, 0.0)
                                         : embeddings[static_cast<std::size_t>(rng.uniform(embeddings.size()))];
            continue;
        }
        for (double& value : sums[c]) value /= static_cast<double>(counts[c]);
    }
    return sums;
}

}  // namespace

// Maps a 64-bit draw to [0, bound) by taking the high half of a 128-bit product. Some results
// would come up once too often, so draws whose low half is below 2^64 mod bound are repeated. For
// bound 3 that remainder is 1, and only a low half of 0 is redrawn.
std::uint64_t KMeansClustering::SeededRNG::uniform(std::uint64_t bound) {
    unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
    auto low = static_cast<std::uint64_t>(product);
    // The remainder is always smaller than bound, so a low half of at least bound needs no modulo.
    // A bound of 0 skips the block as well and returns 0.
    if (low < bound) {
        const std::uint64_t threshold = (0 - bound) % bound;  // (2^64 − bound) mod bound
        while (low < threshold) {
            product = static_cast<unsigned __int128>(next()) * bound;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return static_cast<std::uint64_t>(product >> 64);
}

std::vector<std::vector<double>> KMeansClustering::normalizeEmbeddings(const Vectors& embeddings) {
    Vectors normalized = embeddings;
    for (auto& v : normalized) {
        const double norm = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
        // Vectors of almost no length stay as they are, since dividing by their norm would blow up
        // noise or divide by zero.
        if (norm > 1e-10)
            for (double& x : v) x /= norm;
    }
    return normalized;
}

KMeansClustering::Result KMeansClustering::clusterWithCentroids(const Vectors& embeddings, int numClusters,
                                                                int maxIterations, std::optional<std::uint64_t> seed,
                                                                const Signposter& signposter) {
    const auto interval = signposter.beginInterval("KMeans Clustering");
    const std::size_t n = embeddings.size();
    if (n == 0) return {};
    const long k = std::min(static_cast<long>(n), static_cast<long>(numClusters));
    // Must come before the cast below, where a negative numClusters would turn into a huge
    // unsigned value.
    if (embeddings.front().empty() || k <= 0) return {std::vector<int>(n, 0), {}};
    // With at least as many clusters as vectors, each vector is its own centroid. These centroids
    // are the embeddings as given, while those from the loop below lie in the normalized space.
    if (static_cast<std::size_t>(numClusters) >= n) {
        Result own{std::vector<int>(n), embeddings};
        std::iota(own.clusters.begin(), own.clusters.end(), 0);
        return own;
    }

    // Without a seed the generator starts from 0, so repeated calls on the same input give the
    // same clusters.
    SeededRNG rng{seed.value_or(0)};
    const Vectors normalized = normalizeEmbeddings(embeddings);
    const std::size_t dimension = normalized.front().size();
    Vectors centroids = initializeCentroids(normalized, static_cast<std::size_t>(k), rng);
    // Starting from zeros, a first assignment that puts everything into cluster 0 already counts
    // as unchanged and returns the initial centroids.
    std::vector<int> previous(n, 0);
    if (maxIterations <= 0) return {previous, centroids};
    for (int i = 0;; ++i) {
        std::vector<int> labels = assignToCentroids(normalized, centroids);
        // Unchanged labels after an update mean the centroids are already computed from exactly
        // this grouping, so another pass would not move a cluster that has members.
        if (labels == previous) return {std::move(labels), std::move(centroids)};
        centroids = updateCentroids(normalized, labels, static_cast<std::size_t>(k), dimension, rng);
        if (i >= 81) kMeansLogger().warning("K-Means slow convergence at iteration " + std::to_string(i + 1));
        // At the limit the centroids have just been updated from these labels, but the vectors are
        // not assigned to them again.
        if (i + 1 == maxIterations) return {std::move(labels), std::move(centroids)};
        previous = std::move(labels);
    }
}

// An exact numSpeakers overrides both bounds. Each bound is limited to the number of embeddings
// and then raised to at least 1, so even without embeddings the range is 1 to 1, and 1 <= min <=
// max holds on return.
SpeakerCountConstraints SpeakerCountConstraints::resolve(int numEmbeddings, std::optional<int> numSpeakers,
                                                         std::optional<int> minSpeakers,
                                                         std::optional<int> maxSpeakers) {
    static const AppLogger logger("SpeakerCountConstraints");
    int max = numSpeakers ? *numSpeakers : maxSpeakers ? *maxSpeakers : numEmbeddings;
    max = std::max(std::min(max, numEmbeddings), 1);
    int min = numSpeakers ? *numSpeakers : minSpeakers ? *minSpeakers : 1;
    min = std::max(std::min(min, numEmbeddings), 1);
    // The maximum wins a conflict. With 5 embeddings, a minimum of 8 and a maximum of 3, the
    // minimum first drops to 5 and then to 3.
    if (max < min) {
        logger.warning("minSpeakers (" + std::to_string(min) + ") > maxSpeakers (" + std::to_string(max) +
                       "); clamping minSpeakers to " + std::to_string(max));
        min = max;
    }
    // Equal bounds count as an exact number even if the caller gave none, as with the 3 to 3
    // above.
    SpeakerCountConstraints constraints{min == max ? std::optional<int>(min) : std::nullopt, min, max};
    logger.debug("Resolved constraints: numSpeakers=" +
                 (constraints.numSpeakers ? std::to_string(*constraints.numSpeakers) : std::string("nil")) +
                 ", min=" + std::to_string(min) + ", max=" + std::to_string(max));
    return constraints;
}

}  // namespace DuzudAdeve
