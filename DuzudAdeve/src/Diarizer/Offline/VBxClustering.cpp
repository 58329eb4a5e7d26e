/*
 * Assigns feature vectors to speakers by variational Bayes iteration from a given first
 * clustering, and can then force the speaker count into given bounds. refine() packs the inputs
 * into flat row-major matrices, runs runVBx() and reduces the soft assignments to one label per
 * frame. applyConstraints() takes such an output and, when its count is out of bounds, replaces
 * the labels with a k-means result. Matrices are sized by N frames, S speakers and D dimensions
 * throughout.
 */
#include "DuzudAdeve/Diarizer/Offline/VBxClustering.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"
#include "DuzudAdeve/Shared/NumberText.h"
#include "platform/dsp/BlasLibrary.h"

namespace DuzudAdeve {

namespace {

// Natural logarithm of 2 * pi, used in the Gaussian log-density of each frame.
constexpr double log2Pi = 1.8378770664093453;

// Each row made to sum to 1; a row whose sum is not a finite positive number becomes uniform.
void normalizeRows(std::vector<double>& matrix, std::size_t rows, std::size_t columns) {
    for (std::size_t t = 0; t < rows; ++t) {
        double* row = matrix.data() + t * columns;
        double sum = 0;
        for (std::size_t s = 0; s < columns; ++s) sum += row[s];
        // A NaN or infinite sum fails this test too, so one bad row cannot spread through the
        // column sums to all speakers.
        const bool usable = std::isfinite(sum) && sum > 0;
        for (std::size_t s = 0; s < columns; ++s) row[s] = usable ? row[s] / sum : 1.0 / double(columns);
    }
}

// Sum over rows of each column: one matrix-vector product.
void columnSums(const std::vector<double>& matrix, std::size_t rows, std::size_t columns,
                const std::vector<double>& ones, std::vector<double>& out) {
    // ones needs one entry per row and out one per column. The factor 0.0 makes the call overwrite
    // out instead of adding to it.
    platform::blas::library().cblas_dgemv(CblasRowMajor, CblasTrans, int(rows), int(columns), 1.0, matrix.data(),
                                          int(columns), ones.data(), 1, 0.0, out.data(), 1);
}

}  // namespace

VBxClustering::VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi, AppLogger logger,
                             Signposter signposter)
    : config_(std::move(config)),
      psi_(std::move(psi)),
      logger_(std::move(logger)),
      signposter_(std::move(signposter)) {}

// Alternates two steps: estimate each speaker's mean and variance from the current soft
// assignments, then reassign the frames from those estimates. features must hold N * D values and
// initialGamma N * S. The result has one elbo entry per iteration run; with maxIterations of zero
// or less, the smoothed start comes back with an empty list.
VBxClustering::Iterations VBxClustering::runVBx(std::span<const double> features, std::size_t frameCount,
                                                std::size_t dimension, std::span<const double> phi,
                                                std::vector<double> initialGamma, std::size_t speakerCount,
                                                int maxIterations, double epsilon, double Fa, double Fb,
                                                double initSmoothing) {
    // BLAS takes its sizes as int, so larger values would be changed by the casts below.
    constexpr std::size_t limit = std::numeric_limits<int>::max();
    if (frameCount > limit) throw OfflineDiarizationError::processingFailed("VBx frame count exceeds supported range");
    if (speakerCount > limit)
        throw OfflineDiarizationError::processingFailed("VBx speaker count exceeds supported range");
    if (dimension > limit)
        throw OfflineDiarizationError::processingFailed("VBx feature dimension exceeds supported range");
    const std::size_t N = frameCount;
    const std::size_t S = speakerCount;
    const std::size_t D = dimension;
    // An alias of the by-value parameter: it is updated in place and moved into the result, and
    // the caller's matrix stays untouched.
    std::vector<double>& gamma = initialGamma;

    // Softens hard starting labels so that no speaker begins at exactly zero. With a factor of 7
    // and the row 1, 0, the result is about 0.9991 and 0.0009. A negative factor skips this step.
    if (initSmoothing >= 0) {
        for (std::size_t t = 0; t < N; ++t) {
            double* row = gamma.data() + t * S;
            for (std::size_t s = 0; s < S; ++s) row[s] *= initSmoothing;
            // Taking the largest entry off first keeps exp() from overflowing, and the division by
            // the sum cancels the shift.
            const double m = *std::max_element(row, row + S);
            double sum = 0;
            for (std::size_t s = 0; s < S; ++s) {
                row[s] = std::exp(row[s] - m);
                sum += row[s];
            }
            const bool usable = std::isfinite(sum) && sum > 0;
            for (std::size_t s = 0; s < S; ++s) row[s] = usable ? row[s] / sum : 1.0 / double(S);
        }
    }
    normalizeRows(gamma, N, S);
    std::vector<double> pi(S, 1.0 / double(S));

    std::vector<double> Phi(D), rho(N * D), G(N);
    // Missing entries count as 1, and the lower limit keeps the square root below defined for
    // negative values.
    for (std::size_t d = 0; d < D; ++d) Phi[d] = std::max(d < phi.size() ? phi[d] : 1.0, 1e-12);
    for (std::size_t t = 0; t < N; ++t) {
        double squares = 0;
        for (std::size_t d = 0; d < D; ++d) {
            const double x = features[t * D + d];
            squares += x * x;
            rho[t * D + d] = x * std::sqrt(Phi[d]);
        }
        // Log-density of the frame under a standard normal distribution. It is the same for all
        // speakers, so it cancels out of the assignments and only affects the evidence.
        G[t] = -0.5 * (squares + double(D) * log2Pi);
    }

    const double ratio = Fa / Fb;
    std::vector<double> occupancy(S), invL(S * D), alpha(S * D), q(S), logp(N * S), lpi(S), logpx(N);
    const std::vector<double> ones(N, 1.0);
    std::vector<double> elbos;
    for (int ii = 0; ii < maxIterations; ++ii) {
        columnSums(gamma, N, S, ones, occupancy);
        for (std::size_t s = 0; s < S; ++s)
            for (std::size_t d = 0; d < D; ++d) {
                // More assigned frames mean a smaller variance: with a ratio of 0.5, 10 frames and
                // Phi of 2, the denominator is 11 and the variance about 0.091. A speaker without
                // frames keeps variance 1 and mean 0.
                const double denominator = 1.0 + ratio * occupancy[s] * Phi[d];
                invL[s * D + d] = denominator <= 1e-12 ? 1e12 : 1.0 / denominator;
            }
        // alpha (S × D) = gammaᵀ (S × N) · rho (N × D), then scaled by Fa/Fb · invL.
        platform::blas::library().cblas_dgemm(CblasRowMajor, CblasTrans, CblasNoTrans, int(S), int(D), int(N), 1.0,
                                              gamma.data(), int(S), rho.data(), int(D), 0.0, alpha.data(), int(D));
        // Only now does alpha hold the speaker means; before this it is just the weighted sum of
        // the frames.
        for (std::size_t k = 0; k < S * D; ++k) alpha[k] *= ratio * invL[k];
        for (std::size_t s = 0; s < S; ++s) {
            double sum = 0;
            for (std::size_t d = 0; d < D; ++d) {
                const double a = alpha[s * D + d];
                // Variance plus squared mean is the expected square of the speaker variable, so
                // uncertain speakers are penalised as well.
                sum += (invL[s * D + d] + a * a) * Phi[d];
            }
            q[s] = sum;
        }
        // logp (N × S) = rho (N × D) · alphaᵀ (D × S).
        platform::blas::library().cblas_dgemm(CblasRowMajor, CblasNoTrans, CblasTrans, int(N), int(S), int(D), 1.0,
                                              rho.data(), int(D), alpha.data(), int(D), 0.0, logp.data(), int(S));
        // The lower limit avoids the logarithm of zero, so a speaker whose weight has dropped to
        // nothing can still win frames back.
        for (std::size_t s = 0; s < S; ++s) lpi[s] = std::log(std::max(pi[s], 1e-8));
        for (std::size_t t = 0; t < N; ++t) {
            double* row = logp.data() + t * S;
            double* g = gamma.data() + t * S;
            double m = -std::numeric_limits<double>::infinity();
            for (std::size_t s = 0; s < S; ++s) {
                // Uses the speaker weights of the previous iteration; pi is updated only after all
                // frames have been reassigned.
                row[s] = Fa * (row[s] - 0.5 * q[s] + G[t]) + lpi[s];
                m = std::max(m, row[s]);
            }
            double z = 0;
            for (std::size_t s = 0; s < S; ++s) {
                g[s] = std::exp(row[s] - m);
                z += g[s];
            }
            if (std::isfinite(z) && z > 0) {
                for (std::size_t s = 0; s < S; ++s) g[s] /= z;
                // The maximum taken off before exp() is added back, giving the logarithm of the
                // full sum without overflow.
                logpx[t] = m + std::log(z);
            } else {
                std::fill(g, g + S, 1.0 / double(S));
                logpx[t] = m;
            }
        }
        // New speaker weights are the column sums of the updated assignments, scaled to total 1.
        columnSums(gamma, N, S, ones, pi);
        double total = 0;
        for (double w : pi) total += w;
        const bool usable = std::isfinite(total) && total > 0;
        for (double& w : pi) w = usable ? w / total : 1.0 / double(S);

        double evidence = 0;
        for (double value : logpx) evidence += value;
        double logInvL = 0, sumInvL = 0, sumAlpha2 = 0;
        for (std::size_t k = 0; k < S * D; ++k) {
            logInvL += std::log(invL[k]);
            sumInvL += invL[k];
            sumAlpha2 += alpha[k] * alpha[k];
        }
        // The evidence plus a term that measures how far the speakers have moved from their prior.
        // A speaker with mean 0 and variance 1 adds 0 - 1 - 0 + 1 = 0 per dimension.
        const double elbo = evidence + Fb / 2 * (logInvL - sumInvL - sumAlpha2 + double(S * D));
        elbos.push_back(elbo);
        // Stops on a small absolute change in either direction. The first iteration has nothing to
        // compare with.
        if (ii > 0 && std::fabs(elbo - elbos[elbos.size() - 2]) < epsilon) break;
    }
    return {std::move(gamma), std::move(pi), std::move(elbos)};
}

// The first row sets the dimension: shorter rows are padded with zeros and longer ones cut. Empty
// input, or an empty first row, gives an empty output.
VBxOutput VBxClustering::refine(const std::vector<std::vector<double>>& rhoFeatures,
                                const std::vector<int>& initialClusters) const {
    const std::size_t N = rhoFeatures.size();
    if (N == 0) return {};
    const std::size_t D = rhoFeatures.front().size();
    if (D == 0) {
        logger_.error("VBx received empty feature vectors");
        return {};
    }
    const auto interval = signposter_.beginInterval("VBx Clustering Algorithm");

    std::vector<double> phi = psi_;
    if (phi.size() != D) {
        logger_.warning("PLDA psi dimension (" + std::to_string(phi.size()) + ") mismatches rho dimension (" +
                        std::to_string(D) + "); falling back to identity");
        phi.assign(D, 1.0);
    }

    std::map<int, int> histogram;
    for (int label : initialClusters) ++histogram[label];
    // The number of distinct starting labels fixes the number of speakers for the whole run;
    // iterating can empty a speaker but not add one.
    const std::size_t S = std::max<std::size_t>(1, histogram.size());
    std::string histogramText = "[";
    for (const auto& [label, count] : histogram) {
        if (histogramText.size() > 1) histogramText += ", ";
        histogramText += std::to_string(label) + ": " + std::to_string(count);
    }
    logger_.debug("VBx warm start clusters: " + std::to_string(S) + " histogram: " + histogramText + "]");

    std::vector<double> features(N * D, 0.0);
    for (std::size_t t = 0; t < N; ++t)
        std::copy_n(rhoFeatures[t].begin(), std::min(D, rhoFeatures[t].size()), features.begin() + long(t * D));

    std::vector<double> initialGamma(N * S, initialClusters.empty() ? 1.0 / double(S) : 0.0);
    if (!initialClusters.empty()) {
        for (std::size_t t = 0; t < N; ++t) {
            // Frames without a starting label go to cluster 0. Labels are expected to run from 0
            // without gaps: with the labels 0, 1 and 5, S is 3 and 5 is clamped to 2.
            const int label = t < initialClusters.size() ? initialClusters[t] : 0;
            initialGamma[t * S + std::size_t(std::clamp(label, 0, int(S) - 1))] = 1.0;
        }
    }

    Iterations result;
    try {
        const auto& c = config_;
        // initialGamma is passed as a copy, not moved, because the handler below returns it as the
        // result if the run throws.
        result = runVBx(features, N, D, phi, initialGamma, S, int(c.vbx.maxIterations), c.vbx.convergenceTolerance,
                        c.clustering.warmStartFa, c.clustering.warmStartFb, 7.0);
    } catch (const std::exception& error) {
        logger_.error(std::string("VBx failed to prepare BLAS arguments: ") + error.what());
        result = {initialGamma, std::vector<double>(S, 1.0 / double(S)), {}};
    }

    VBxOutput output;
    output.gamma.reserve(N);
    std::vector<int> labels(N, 0);
    for (std::size_t t = 0; t < N; ++t) {
        const auto row = result.gamma.begin() + long(t * S);
        output.gamma.emplace_back(row, row + long(S));
        // On a tie the lowest speaker index wins.
        std::size_t best = 0;
        for (std::size_t s = 1; s < S; ++s)
            if (row[long(s)] > row[long(best)]) best = s;
        labels[t] = int(best);
    }
    if (result.pi.empty()) {
        logger_.debug("VBx mixture weights unavailable");
    } else {
        const auto [low, high] = std::minmax_element(result.pi.begin(), result.pi.end());
        logger_.debug("VBx mixture weights \u2013 min: " + shortestText(*low) + ", max: " + shortestText(*high) +
                      ", count: " + std::to_string(result.pi.size()));
    }
    output.pi = std::move(result.pi);
    output.hardClusters = {std::move(labels)};
    // Counts the speakers the run started with, including those that no frame was finally assigned
    // to.
    output.numClusters = int(S);
    output.elbos = std::move(result.elbos);
    return output;
}

// Returns the output unchanged if there are no constraints or the count already fits; otherwise
// re-clusters the embeddings to the nearest bound.
VBxOutput VBxClustering::applyConstraints(VBxOutput output, const std::vector<std::vector<double>>& trainingEmbeddings,
                                          const std::optional<SpeakerCountConstraints>& constraints) {
    if (!constraints) return output;
    static const AppLogger logger("OfflineVBx");
    const int min = constraints->minSpeakers;
    const int max = constraints->maxSpeakers;
    const int assigned = output.assignedClusterCount();
    // Both counts have to fit. With bounds 2 to 4, 5 assigned clusters give a target of 4, while 3
    // assigned but only 1 active give a target of 2.
    const int count = assigned < min || assigned > max ? assigned : output.activeClusterCount();
    if (count >= min && count <= max) return output;
    const int target = count < min ? min : max;
    logger.info("Speaker count " + std::to_string(count) + " outside bounds [" + std::to_string(min) + ", " +
                std::to_string(max) + "]; re-clustering to " + std::to_string(target));

    KMeansClustering::Result best;
    // Several starts are worth trying only when there are more embeddings than clusters; otherwise
    // a single run is enough.
    if (std::size_t(std::max(target, 0)) < trainingEmbeddings.size()) {
        const auto normalized = KMeansClustering::normalizeEmbeddings(trainingEmbeddings);
        double bestInertia = std::numeric_limits<double>::max();
        std::optional<KMeansClustering::Result> kept;
        // The seeds are fixed, so the choice of starts is the same on each call. The run with the
        // smallest summed squared distance to its centroids wins, and the earlier seed on a tie.
        for (std::uint64_t seed = 0; seed < 10; ++seed) {
            auto run = KMeansClustering::clusterWithCentroids(trainingEmbeddings, target, 100, seed);
            double inertia = 0;
            for (std::size_t i = 0; i < normalized.size() && i < run.clusters.size(); ++i) {
                const auto label = std::size_t(run.clusters[i]);
                if (label >= run.centroids.size()) continue;
                const auto& centroid = run.centroids[label];
                if (centroid.size() != normalized[i].size()) {
                    // Centroids of another length cannot be compared, so the run gets the worst
                    // possible value and cannot be picked as the better one.
                    inertia = std::numeric_limits<double>::max();
                    break;
                }
                for (std::size_t d = 0; d < centroid.size(); ++d) {
                    const double difference = normalized[i][d] - centroid[d];
                    inertia += difference * difference;
                }
            }
            if (seed == 0) best = run;  // kept when no run compares below the largest double
            if (inertia < bestInertia) {
                bestInertia = inertia;
                kept = std::move(run);
            }
        }
        if (kept) best = std::move(*kept);
    } else {
        best = KMeansClustering::clusterWithCentroids(trainingEmbeddings, target, 100, 0);
    }

    // Only the labels, centroids and counts are replaced. gamma, pi and elbos stay as they came
    // in, so their columns refer to the earlier clusters and not to these labels.
    output.hardClusters = {std::move(best.clusters)};
    output.centroids = std::move(best.centroids);
    output.numClusters = target;
    output.wasAdjusted = true;
    output.originalClusterCount = count;
    return output;
}

}  // namespace DuzudAdeve
