#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "DuzudAdeve/Shared/Signposter.h"

namespace DuzudAdeve {

// Seeded, reproducible k-means on unit-normalised vectors: equal inputs, k and seed always give equal
// results. Used to re-cluster when the speaker count leaves the requested bounds.
struct KMeansClustering {
    // A 64-bit linear congruential generator; each draw returns the advanced state.
    struct SeededRNG {
        std::uint64_t state = 0;
        std::uint64_t next() {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state;
        }
        // Uniform in 0 ..< bound (bound > 0), from the high half of a 128-bit product, redrawing the
        // few low values that would bias it.
        std::uint64_t uniform(std::uint64_t bound);
    };

    struct Result {
        std::vector<int> clusters;
        std::vector<std::vector<double>> centroids;
    };

    // k = min(N, numClusters). With numClusters ≥ N every vector is its own cluster and its own (not
    // normalised) centroid. An absent seed means 0; maxIterations must not be negative.
    static Result clusterWithCentroids(const std::vector<std::vector<double>>& embeddings, int numClusters,
                                       int maxIterations, std::optional<std::uint64_t> seed,
                                       const Signposter& signposter = {});

    // Each vector with a Euclidean norm above 1e-10 divided by it; the others as they are.
    static std::vector<std::vector<double>> normalizeEmbeddings(const std::vector<std::vector<double>>& embeddings);
};

// The caller's optional exact, minimum and maximum speaker counts as one consistent pair of bounds:
// always 1 ≤ minSpeakers ≤ maxSpeakers, with numSpeakers set when the two coincide.
struct SpeakerCountConstraints {
    std::optional<int> numSpeakers;
    int minSpeakers = 1;
    int maxSpeakers = 1;

    static SpeakerCountConstraints resolve(int numEmbeddings, std::optional<int> numSpeakers,
                                           std::optional<int> minSpeakers, std::optional<int> maxSpeakers);

    bool operator==(const SpeakerCountConstraints&) const = default;
};

}  // namespace DuzudAdeve
