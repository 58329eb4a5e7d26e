// The clustering step: training selection, agglomerative then VBx clustering, centroids, assignment,
// the chunk grid and reconstruction; and the export of the embeddings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/Diarizer/Offline/AHCClustering.h"
#include "DuzudAdeve/Diarizer/Offline/ConstrainedClusterAssignment.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineEmbeddingExtractor.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineReconstruction.h"
#include "DuzudAdeve/Diarizer/Offline/VBxClustering.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "DuzudAdeve/src/Diarizer/Offline/OfflineDiarizerManagerInternals.h"

namespace DuzudAdeve {

using Clock = std::chrono::steady_clock;
using Vectors = std::vector<std::vector<double>>;

namespace {

// The steady clock never runs backwards, so a system time change cannot produce a negative
// duration.
double clusteringSecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Scales to length 1: {3, 4} has squared length 25 and becomes {0.6, 0.8}.
std::vector<double> unit(const std::vector<double>& v) {
    double squares = 0;
    for (double x : v) squares += x * x;
    // Empty and zero vectors have no direction and are returned unchanged. The negated test also
    // catches a NaN sum.
    if (v.empty() || !(squares > 0)) return v;
    const double scale = 1.0 / std::sqrt(squares);
    std::vector<double> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] * scale;
    return out;
}

template <class T>
bool allFinite(const std::vector<T>& values) {
    return std::all_of(values.begin(), values.end(), [](T v) { return std::isfinite(v); });
}

}  // namespace

// Picks the embeddings allowed to shape the clusters, as ascending indices into timed. Those with
// NaN or infinity in embedding256 are left out, since one such value would spread through every
// sum it enters.
std::vector<std::size_t> offline::selectTrainingEmbeddings(const std::vector<TimedEmbedding>& timed) {
    std::vector<std::size_t> indices;
    for (std::size_t i = 0; i < timed.size(); ++i)
        if (allFinite(timed[i].embedding256)) indices.push_back(i);
    // If none is finite, all are taken, so the result is empty only when timed is empty.
    if (indices.empty())
        for (std::size_t i = 0; i < timed.size(); ++i) indices.push_back(i);
    return indices;
}

// Tries three sources in order: the centroids of an adjusted VBx result, means weighted by the VBx
// responsibilities, then plain means of the initial clusters. The second part of the result maps a
// cluster label to its position in the centroid list.
offline::Centroids offline::computeCentroids(const Vectors& training,
                                                                           const VBxOutput& vbx,
                                                                           const std::vector<int>& initialClusters) {
    if (training.empty()) return {};
    // Adjusted centroids are used as they are, with an identity mapping, because recomputing them
    // from gamma would ignore the adjustment.
    if (vbx.wasAdjusted && !vbx.centroids.empty()) {
        std::map<int, int> mapping;
        for (std::size_t k = 0; k < vbx.centroids.size(); ++k) mapping[static_cast<int>(k)] = static_cast<int>(k);
        return {vbx.centroids, mapping};
    }
    if (!vbx.gamma.empty() && !vbx.pi.empty()) {
        const std::size_t D = training.front().size();
        // Row j of gamma belongs to training vector j; the smaller count keeps both lookups in
        // range.
        const std::size_t rows = std::min(training.size(), vbx.gamma.size());
        Centroids out;
        for (std::size_t k = 0; k < vbx.pi.size(); ++k) {
            // Skipped clusters leave no gap in the output. If only clusters 0 and 2 pass, their
            // centroids sit at 0 and 1 and the mapping is {0: 0, 2: 1}.
            if (!(vbx.pi[k] > VBxOutput::activeClusterEpsilon)) continue;
            std::vector<double> centroid(D, 0.0);
            double weight = 0;
            for (std::size_t j = 0; j < rows; ++j) {
                const double g = k < vbx.gamma[j].size() ? vbx.gamma[j][k] : 0.0;
                if (!(g > 0)) continue;
                for (std::size_t d = 0; d < D && d < training[j].size(); ++d) centroid[d] += g * training[j][d];
                weight += g;
            }
            if (weight > 0) {
                // Dividing by the summed responsibility gives a weighted mean: values 4 and 8 with
                // weights 0.75 and 0.25 give (3 + 2) / 1 = 5.
                for (double& v : centroid) v /= weight;
            } else {
                std::fill(centroid.begin(), centroid.end(), 0.0);
            }
            out.second[static_cast<int>(k)] = static_cast<int>(out.first.size());
            out.first.push_back(std::move(centroid));
        }
        if (!out.first.empty()) return out;
    }
    // Also reached when gamma and pi are present but no cluster in pi is above the threshold.
    return computeCentroidsFromClusters(training, initialClusters);
}

// Averages the vectors that share a label. The map orders labels, so labels 5, 2, 5 give two
// centroids, label 2 at position 0 and label 5 at position 1.
offline::Centroids offline::computeCentroidsFromClusters(
    const Vectors& embeddings, const std::vector<int>& clusters) {
    // Labels pair with vectors by index, so unequal lengths yield no centroids; cluster() then
    // falls back to a single overall mean.
    if (embeddings.empty() || clusters.size() != embeddings.size()) return {};
    std::map<int, std::pair<std::vector<double>, int>> sums;
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        auto& [sum, count] = sums[clusters[i]];
        // The first vector seen for a label fixes the dimension of its sum.
        if (sum.empty()) sum.assign(embeddings[i].size(), 0.0);
        for (std::size_t d = 0; d < sum.size() && d < embeddings[i].size(); ++d) sum[d] += embeddings[i][d];
        ++count;
    }
    Centroids out;
    for (auto& [label, entry] : sums) {
        for (double& v : entry.first) v /= entry.second;
        out.second[label] = static_cast<int>(out.first.size());
        out.first.push_back(std::move(entry.first));
    }
    return out;
}

// Treats everything as one speaker by returning the mean of all vectors as the only centroid, so a
// non-empty input always yields something to assign to.
Vectors offline::computeFallbackCentroids(const Vectors& from) {
    if (from.empty()) return {};
    std::vector<double> mean(from.front().size(), 0.0);
    for (const auto& v : from)
        for (std::size_t d = 0; d < mean.size() && d < v.size(); ++d) mean[d] += v[d];
    const double scale = 1.0 / static_cast<double>(from.size());
    for (double& v : mean) v *= scale;
    return {mean};
}

// Gives one row per feature and one column per centroid, holding cosine similarity. Both sides are
// scaled to length 1 first, so {3, 4} against {4, 3} scores 0.6 * 0.8 + 0.8 * 0.6 = 0.96 whatever
// their magnitudes.
Vectors offline::centroidScores(const Vectors& features, const Vectors& centroids) {
    Vectors units;
    units.reserve(centroids.size());
    for (const auto& c : centroids) units.push_back(unit(c));
    Vectors scores;
    scores.reserve(features.size());
    for (const auto& feature : features) {
        const std::vector<double> f = unit(feature);
        std::vector<double> row(units.size(), 0.0);
        for (std::size_t k = 0; k < units.size(); ++k) {
            // Vectors of different lengths cannot be compared; the score stays at the neutral 0.
            if (f.empty() || f.size() != units[k].size()) continue;
            double dot = 0;
            for (std::size_t d = 0; d < f.size(); ++d) dot += f[d] * units[k][d];
            row[k] = dot;
        }
        scores.push_back(std::move(row));
    }
    return scores;
}

// Chooses the most similar centroid for each feature independently, so two speakers of the same
// chunk may get the same cluster.
std::vector<int> offline::assignEmbeddings(const Vectors& features, const Vectors& centroids) {
    if (features.empty()) return {};
    if (centroids.empty()) return std::vector<int>(features.size(), 0);
    std::vector<int> out;
    out.reserve(features.size());
    for (const auto& row : centroidScores(features, centroids)) {
        int best = 0;
        double bestScore = -std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < row.size(); ++k) {
            // The strict comparison gives ties to the lower index, and a NaN score never wins; a
            // row of NaN alone ends at 0.
            if (row[k] > bestScore) {
                bestScore = row[k];
                best = static_cast<int>(k);
            }
        }
        out.push_back(best);
    }
    return out;
}

// Lays the flat assignments out as a grid indexed by chunk, then by local speaker. Cells start at
// -2 and keep it when no embedding supplies a valid cluster, which sets them apart from cluster 0.
std::vector<std::vector<int>> offline::buildChunkAssignments(const SegmentationOutput& segmentation,
                                                                            const std::vector<TimedEmbedding>& timed,
                                                                            const std::vector<int>& assignments,
                                                                            int clusterCount) {
    std::vector<std::vector<int>> grid(
        static_cast<std::size_t>(std::max<std::int64_t>(0, segmentation.numChunks)),
        std::vector<int>(static_cast<std::size_t>(std::max<std::int64_t>(0, segmentation.numSpeakers)), -2));
    const std::size_t n = std::min(timed.size(), assignments.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t c = timed[i].chunkIndex;
        const std::int64_t s = timed[i].speakerIndex;
        const int a = assignments[i];
        // Indices are checked as signed values before they are used as subscripts; an entry
        // outside the grid or the cluster range is dropped without failing the rest.
        if (c < 0 || c >= static_cast<std::int64_t>(grid.size())) continue;
        if (s < 0 || s >= static_cast<std::int64_t>(grid[c].size())) continue;
        if (a < 0 || a >= clusterCount) continue;
        grid[c][s] = a;
    }
    return grid;
}

// Pairs embeddings with assignments by index, so a length mismatch gives a warning and an empty
// list instead of wrong speaker names.
std::vector<ChunkEmbedding> offline::buildPublicChunkEmbeddings(const std::vector<TimedEmbedding>& timed,
                                                                               const std::vector<int>& assignments,
                                                                               const AppLogger& logger) {
    if (timed.size() != assignments.size()) {
        logger.warning("buildPublicChunkEmbeddings: timedEmbeddings.count (" + std::to_string(timed.size()) + ") " +
                       "!= assignments.count (" + std::to_string(assignments.size()) +
                       "); chunkEmbeddings will be empty");
        return {};
    }
    std::vector<ChunkEmbedding> out;
    out.reserve(timed.size());
    for (std::size_t i = 0; i < timed.size(); ++i) {
        const auto& t = timed[i];
        const int a = assignments[i];
        // Appended rather than concatenated: GCC 12 warns of a false overlap at -O3 otherwise.
        std::string speakerId;
        // Public names count from 1: cluster 0 becomes "S1". A negative assignment leaves the name
        // empty.
        if (a >= 0) speakerId.append("S").append(std::to_string(a + 1));
        out.push_back(ChunkEmbedding{std::move(speakerId), static_cast<int>(t.chunkIndex),
                                     static_cast<int>(t.speakerIndex), t.startTime, t.endTime, t.embedding256,
                                     t.rho128});
    }
    return out;
}

// Builds the whole document in memory before touching the disk, so a non-finite value throws while
// an existing file at the path is still intact.
void OfflineDiarizerManager::exportEmbeddings(const std::vector<TimedEmbedding>& embeddings,
                                              const std::vector<int>& assignments, const std::string& path) const {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < embeddings.size(); ++i) {
        const auto& e = embeddings[i];
        // The JSON writer would put null for these and report success; the file must read back.
        if (!std::isfinite(e.startTime) || !std::isfinite(e.endTime) || !allFinite(e.embedding256) ||
            !allFinite(e.rho128)) {
            throw OfflineDiarizationError::exportFailed("embedding " + std::to_string(i) +
                                                        " holds a value that is not a finite number");
        }
        nlohmann::ordered_json object;
        object["chunkIndex"] = e.chunkIndex;
        object["speakerIndex"] = e.speakerIndex;
        object["startFrame"] = e.startFrame;
        object["endFrame"] = e.endFrame;
        object["startTime"] = e.startTime;
        object["endTime"] = e.endTime;
        object["embedding256"] = e.embedding256;
        object["rho128"] = e.rho128;
        // -1 marks an embedding that has no matching assignment.
        object["cluster"] = i < assignments.size() ? assignments[i] : -1;
        array.push_back(std::move(object));
    }
    const std::string text = array.dump();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw OfflineDiarizationError::exportFailed("cannot open " + path + " for writing");
    out << text;
    // Closing flushes the buffer, so the check below also sees write errors that appear only then,
    // such as a full disk.
    out.close();
    if (!out) throw OfflineDiarizationError::exportFailed("cannot write " + path);
    logger_.info("Exported " + std::to_string(embeddings.size()) + " embeddings to " + path);
}

// Turns prepared embeddings into the final result: agglomerative clustering makes a first
// grouping, VBx refines it, centroids are derived, every embedding is assigned to one, and
// reconstruction builds segments from the grid. Needs loaded models and at least one embedding,
// and throws otherwise.
DiarizationResult OfflineDiarizerManager::cluster(const PreparedDiarization& prepared) const {
    if (!models_) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    const auto stepStart = Clock::now();
    const PLDATransform plda(models_->pldaRhoModel, models_->pldaPsi);
    const auto& timed = prepared.timedEmbeddings;
    if (timed.empty()) throw OfflineDiarizationError::noSpeechDetected();

    // Both lists stay parallel to timed, so one index finds the same embedding in all three.
    Vectors features, rho;
    features.reserve(timed.size());
    rho.reserve(timed.size());
    for (const auto& t : timed) {
        features.emplace_back(t.embedding256.begin(), t.embedding256.end());
        rho.push_back(t.rho128);
    }
    const auto clusteringStart = Clock::now();

    // Only this subset shapes the clusters; the full features list is scored against the centroids
    // later, so excluded embeddings still get an assignment.
    const std::vector<std::size_t> trainingIndices = offline::selectTrainingEmbeddings(timed);
    Vectors trainingEmbeddings, trainingRho;
    for (std::size_t i : trainingIndices) {
        trainingEmbeddings.push_back(features[i]);
        trainingRho.push_back(rho[i]);
    }
    logger_.debug("Clustering will use " + std::to_string(trainingIndices.size()) + "/" + std::to_string(timed.size()) +
                  " embeddings (NaN filtered)");

    const Signposter signposter;
    // A lone vector has nothing to merge with and directly gets label 0. The training set cannot
    // be empty here, because timed is not.
    std::vector<int> initial = trainingEmbeddings.size() >= 2
                                   ? AHCClustering(AppLogger("OfflineAHC"), signposter)
                                         .cluster(trainingEmbeddings, config_.clustering.threshold)
                                   : std::vector<int>{0};

    std::optional<SpeakerCountConstraints> constraints;
    const auto& c = config_.clustering;
    // With no count configured, constraints stays empty rather than being resolved to a default
    // range.
    if (c.numSpeakers || c.minSpeakers || c.maxSpeakers) {
        constraints = SpeakerCountConstraints::resolve(static_cast<int>(trainingEmbeddings.size()), c.numSpeakers,
                                                       c.minSpeakers, c.maxSpeakers);
    }
    const VBxClustering vbx(config_, plda.psi, AppLogger("OfflineVBx"), signposter);
    // Refinement works on the rho vectors, starting from labels found on embedding256; the
    // constraints are then applied with the embedding256 vectors.
    const VBxOutput vbxOutput =
        VBxClustering::applyConstraints(vbx.refine(trainingRho, initial), trainingEmbeddings, constraints);

    // The label mapping is dropped, so from here on a cluster number means a position in
    // centroids, not a VBx column.
    Vectors centroids = offline::computeCentroids(trainingEmbeddings, vbxOutput, initial).first;
    if (centroids.empty()) centroids = offline::computeFallbackCentroids(features);
    const int K = static_cast<int>(centroids.size());

    std::vector<int> assignments;
    // Constrained assignment also receives the chunk of each embedding. It is bypassed when the
    // speaker count was adjusted or fewer than two centroids exist; each embedding then takes its
    // nearest centroid.
    if (c.constrainedAssignment && !vbxOutput.wasAdjusted && K >= 2) {
        std::vector<int> chunkIndices;
        chunkIndices.reserve(timed.size());
        for (const auto& t : timed) chunkIndices.push_back(static_cast<int>(t.chunkIndex));
        assignments = ConstrainedClusterAssignment::assign(offline::centroidScores(features, centroids), chunkIndices);
    } else {
        assignments = offline::assignEmbeddings(features, centroids);
    }
    const auto grid = offline::buildChunkAssignments(prepared.segmentation, timed, assignments, K);
    // The clustering time ends here; reconstruction and export count towards the remainder
    // computed at the end.
    const double clusteringSeconds = clusteringSecondsSince(clusteringStart);

    if (assignments.empty()) {
        logger_.debug("Clustering completed in " + shortestText(clusteringSeconds) + "s with no assignments");
    } else {
        std::map<int, int> histogram;
        for (int a : assignments) ++histogram[a];
        std::string text;
        for (const auto& [value, count] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(value) + ": " + std::to_string(count);
        logger_.debug("Clustering completed in " + shortestText(clusteringSeconds) + "s with " + std::to_string(K) +
                      " centroids (assignment histogram: [" + text + "])");
    }

    // Left empty unless re-embedding is enabled, in which case the extractor is built as well.
    OfflineReconstruction::SpanEmbedder spanEmbedder;
    std::shared_ptr<const OfflineEmbeddingExtractor> extractor;
    if (config_.zeroVoteReembed.enabled && K >= 1) {
        extractor = std::make_shared<const OfflineEmbeddingExtractor>(models_->fbankModel, models_->embeddingModel,
                                                                      plda, config_);
        const auto source = prepared.audioSource;
        // The callback captures its own copies of both pointers, so it does not depend on these
        // local variables.
        spanEmbedder = [extractor, source](double start, double end) -> std::optional<std::vector<float>> {
            try {
                return extractor->embedSpan(*source, start, end);
            } catch (const std::exception&) {
                // A span that fails to embed is reported as having no embedding, so one failure
                // does not abort the reconstruction.
                return std::nullopt;
            }
        };
    }
    const OfflineReconstruction reconstruction(config_, AppLogger("OfflineReconstruction"));
    std::vector<TimedSpeakerSegment> segments =
        reconstruction.buildSegments(prepared.segmentation, grid, centroids, spanEmbedder);
    // Has to run before segments is moved into the result.
    auto database = reconstruction.buildSpeakerDatabase(segments);

    // A failed export throws out of cluster(), so no result is returned in that case.
    if (config_.exportSettings.embeddingsPath)
        exportEmbeddings(timed, assignments, *config_.exportSettings.embeddingsPath);
    std::optional<std::vector<ChunkEmbedding>> chunkEmbeddings;
    if (config_.exposeChunkEmbeddings) chunkEmbeddings = offline::buildPublicChunkEmbeddings(timed, assignments, logger_);

    // Wall time not claimed by a named stage. With 10 s of preparation and 3 s here, less 4 for
    // segmentation, 5 for extraction and 2 for clustering, 2 s remain.
    double post = prepared.prepareWallSeconds + clusteringSecondsSince(stepStart) - prepared.segmentationSeconds -
                  prepared.embeddingExtractionSeconds - clusteringSeconds;
    // Stage times can add up to more than the wall time if stages overlap: 6 and 7 in place of 4
    // and 5 would give -2, which is reported as 0.
    if (!(post > 0)) post = 0;
    const PipelineTimings timings(models_->compilationDuration, prepared.audioLoadingSeconds,
                                  prepared.segmentationSeconds, prepared.embeddingExtractionSeconds, clusteringSeconds,
                                  post);
    return DiarizationResult{std::move(segments), std::move(database), std::move(chunkEmbeddings), timings};
}

}  // namespace DuzudAdeve
