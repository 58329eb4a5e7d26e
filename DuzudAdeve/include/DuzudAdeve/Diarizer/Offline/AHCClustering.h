#pragma once
#include <cstddef>
#include <span>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/Signposter.h"

namespace DuzudAdeve {

// The offline diarizer's first partition of the chunk-speaker embeddings: centroid-linkage clustering of
// the unit-normalised vectors, cut at a distance threshold. Holds no clustering state.
class AHCClustering {
public:
    explicit AHCClustering(AppLogger logger = AppLogger("OfflineDiarizer"), Signposter signposter = {});

    // One cluster id per vector, numbered by first appearance. Every vector has the dimension of the
    // first. Never throws: a failing linkage routine gives every vector its own cluster.
    std::vector<int> cluster(const std::vector<std::vector<double>>& embeddingFeatures, double threshold) const;

    // Row-major N × dimension, each vector scaled to unit length; a vector without length stays zero.
    // Missing coordinates of a short vector read as 0.
    static std::vector<double> normalizeFeatures(const std::vector<std::vector<double>>& features,
                                                 std::size_t dimension);
    // NaN becomes 0 (only identical vectors merge); values outside [0, 2] are clamped, with a warning.
    double clampDistanceThreshold(double threshold) const;
    // Cuts a dendrogram of (count − 1) rows (a, b, distance, size) from the root down: a subtree whose
    // top merge is at most `threshold` is one cluster, even over a higher merge inside it.
    static std::vector<int> assignmentsFromDendrogram(std::span<const double> dendrogram, std::size_t count,
                                                      double threshold);
    // Labels renumbered 0, 1, … in order of first appearance.
    static std::vector<int> remapClusterIds(const std::vector<int>& labels);

private:
    AppLogger logger_;
    Signposter signposter_;
};

}  // namespace DuzudAdeve
