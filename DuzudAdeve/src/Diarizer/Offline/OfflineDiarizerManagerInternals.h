#pragma once
// The offline diarizer's clustering steps, which its manager and the family's tests use and nothing
// outside the family should. Private to the family.
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"
#include "DuzudAdeve/Diarizer/Offline/VBxClustering.h"
#include "DuzudAdeve/Shared/AppLogger.h"

namespace DuzudAdeve::offline {

// The embeddings the clustering trains on: every finite one, or all of them when none is.
std::vector<std::size_t> selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings);
using Centroids = std::pair<std::vector<std::vector<double>>, std::map<int, int>>;
Centroids computeCentroids(const std::vector<std::vector<double>>& trainingEmbeddings, const VBxOutput& vbxOutput,
                           const std::vector<int>& initialClusters);
Centroids computeCentroidsFromClusters(const std::vector<std::vector<double>>& embeddings,
                                       const std::vector<int>& clusters);
std::vector<std::vector<double>> computeFallbackCentroids(const std::vector<std::vector<double>>& from);
std::vector<std::vector<double>> centroidScores(const std::vector<std::vector<double>>& embeddingFeatures,
                                                const std::vector<std::vector<double>>& centroids);
std::vector<int> assignEmbeddings(const std::vector<std::vector<double>>& embeddingFeatures,
                                  const std::vector<std::vector<double>>& centroids);
std::vector<std::vector<int>> buildChunkAssignments(const SegmentationOutput& segmentation,
                                                    const std::vector<TimedEmbedding>& timedEmbeddings,
                                                    const std::vector<int>& assignments, int clusterCount);
// A chunk embedding left without a centroid (−2) gets an empty speaker id, which matches no segment.
std::vector<ChunkEmbedding> buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timedEmbeddings,
                                                       const std::vector<int>& assignments, const AppLogger& logger);

}  // namespace DuzudAdeve::offline
