/*
 * Groups embeddings by agglomerative clustering with centroid linkage. cluster() scales the
 * vectors to unit length, lets fastcluster build the merge tree, cuts that tree at the clamped
 * distance threshold and renumbers the clusters by first appearance. The result has one label per
 * input vector, in input order.
 */
#include "DuzudAdeve/Diarizer/Offline/AHCClustering.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "DuzudAdeve/FastCluster/fastcluster.h"
#include "DuzudAdeve/Shared/NumberText.h"

namespace DuzudAdeve {

AHCClustering::AHCClustering(AppLogger logger, Signposter signposter)
    : logger_(std::move(logger)), signposter_(std::move(signposter)) {}

std::vector<int> AHCClustering::cluster(const std::vector<std::vector<double>>& embeddingFeatures,
                                        double threshold) const {
    const std::size_t n = embeddingFeatures.size();
    // Inputs the linkage cannot work on are answered here: vectors without components share
    // cluster 0, and a single vector has nothing to merge with.
    if (n == 0) return {};
    const std::size_t dimension = embeddingFeatures.front().size();
    if (dimension == 0) return std::vector<int>(n, 0);
    if (n == 1) return {0};

    const auto interval = signposter_.beginInterval("Agglomerative Hierarchical Clustering");
    const std::vector<double> matrix = normalizeFeatures(embeddingFeatures, dimension);
    // n vectors take n - 1 merges, with four values per merge: the two children, the height and
    // one value the cut does not read.
    std::vector<double> dendrogram((n - 1) * 4, 0.0);
    const int32_t status =
        fastcluster_compute_centroid_linkage(matrix.data(), n, dimension, dendrogram.data(), dendrogram.size());
    // If the linkage fails, nothing is merged: each vector becomes its own cluster, and the caller
    // still gets n labels.
    if (status != FASTCLUSTER_OK) {
        logger_.error("fastcluster failed with status " + std::to_string(status));
        std::vector<int> own(n);
        std::iota(own.begin(), own.end(), 0);
        return own;
    }
    return remapClusterIds(assignmentsFromDendrogram(dendrogram, n, clampDistanceThreshold(threshold)));
}

// The first vector sets the dimension: shorter ones are padded with zeros, longer ones cut, and
// the norm covers just the part that is copied. An all-zero vector stays a zero row instead of
// being divided by zero.
std::vector<double> AHCClustering::normalizeFeatures(const std::vector<std::vector<double>>& features,
                                                     std::size_t dimension) {
    std::vector<double> matrix(features.size() * dimension, 0.0);
    for (std::size_t i = 0; i < features.size(); ++i) {
        const std::size_t length = std::min(dimension, features[i].size());
        const double* v = features[i].data();
        double sumOfSquares = 0;
        for (std::size_t d = 0; d < length; ++d) sumOfSquares += v[d] * v[d];
        if (sumOfSquares <= 0) continue;  // NaN goes on, and the linkage routine refuses it
        const double factor = 1.0 / std::sqrt(sumOfSquares);
        double* row = matrix.data() + i * dimension;
        for (std::size_t d = 0; d < length; ++d) row[d] = v[d] * factor;
    }
    return matrix;
}

double AHCClustering::clampDistanceThreshold(double threshold) const {
    // NaN must be caught first: both range comparisons below are false for it, and in the cut no
    // height would pass the <= test.
    if (std::isnan(threshold)) {
        logger_.warning("Clustering threshold is NaN; disabling AHC merging");
        return 0;
    }
    // Unit vectors lie at most 2 apart, which bounds the useful thresholds.
    if (threshold < 0 || threshold > 2) {
        logger_.warning("Clustering threshold " + shortestText(threshold) + " outside [0, 2]; clamping");
        return std::clamp(threshold, 0.0, 2.0);
    }
    return threshold;
}

std::vector<int> AHCClustering::assignmentsFromDendrogram(std::span<const double> dendrogram, std::size_t count,
                                                          double threshold) {
    if (count < 1) return {};
    if (count == 1) return {0};
    // Leaves are nodes 0 to count - 1, and row k creates node count + k. With three vectors, rows
    // (0, 1, 0.2) and (2, 3, 0.9) create nodes 3 and 4. A threshold of 0.5 splits node 4 and keeps
    // node 3 whole, which gives the labels {0, 0, 1}.
    const std::size_t nodes = 2 * count - 1;
    std::vector<std::int64_t> left(nodes, -1);
    std::vector<std::int64_t> right(nodes, -1);
    std::vector<double> height(nodes, 0.0);
    // A child must be an existing node below its parent: a malformed row is ignored rather than read
    // out of bounds or walked in a cycle.
    const auto child = [&](double id, std::size_t parent) -> std::int64_t {
        if (!std::isfinite(id) || id < 0 || id >= static_cast<double>(parent)) return -1;
        return static_cast<std::int64_t>(id);
    };
    // Rows missing from a short dendrogram leave their nodes without children; leaves not reached
    // that way are labelled at the end.
    const std::size_t rows = std::min(count - 1, dendrogram.size() / 4);
    for (std::size_t k = 0; k < rows; ++k) {
        const std::size_t node = count + k;
        left[node] = child(dendrogram[4 * k], node);
        right[node] = child(dendrogram[4 * k + 1], node);
        height[node] = dendrogram[4 * k + 2];
    }

    std::vector<int> labels(count, -1);
    int next = 0;
    // Walks down from the root, the last node. Explicit stacks keep a long chain of merges from
    // exhausting the call stack.
    std::vector<std::int64_t> stack{static_cast<std::int64_t>(nodes - 1)};
    std::vector<std::int64_t> below;
    while (!stack.empty()) {
        const std::int64_t node = stack.back();
        stack.pop_back();
        if (node < 0) continue;
        const auto index = static_cast<std::size_t>(node);
        if (index < count) {
            if (labels[index] == -1) labels[index] = next++;
            continue;
        }
        // The topmost node within the threshold takes its whole subtree, whatever the heights
        // inside. This matters because centroid linkage can place a merge lower than one of its
        // children.
        if (height[index] <= threshold) {
            below.assign(1, node);
            while (!below.empty()) {
                const auto inner = static_cast<std::size_t>(below.back());
                below.pop_back();
                if (inner < count) {
                    labels[inner] = next;
                    continue;
                }
                if (left[inner] >= 0) below.push_back(left[inner]);
                if (right[inner] >= 0) below.push_back(right[inner]);
            }
            ++next;
            continue;
        }
        if (left[index] >= 0) stack.push_back(left[index]);
        if (right[index] >= 0) stack.push_back(right[index]);
    }
    // Leaves cut off by an ignored or missing row become clusters of their own, so no label stays
    // -1.
    for (int& label : labels)
        if (label == -1) label = next++;
    return labels;
}

std::vector<int> AHCClustering::remapClusterIds(const std::vector<int>& labels) {
    std::unordered_map<int, int> ids;
    std::vector<int> remapped;
    remapped.reserve(labels.size());
    for (int label : labels) {
        // The map's size before the insertion is the next free number, and a known label keeps its
        // old one: {5, 2, 5, 0} becomes {0, 1, 0, 2}.
        const auto [it, inserted] = ids.try_emplace(label, static_cast<int>(ids.size()));
        remapped.push_back(it->second);
    }
    return remapped;
}

}  // namespace DuzudAdeve
