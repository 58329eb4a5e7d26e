#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Offline/KMeansClustering.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationRecords.h"
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerConfig.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/Shared/Signposter.h"

namespace DuzudAdeve {

// Refines the agglomerative partition with variational-Bayes clustering of the PLDA rho vectors (VBx
// without transitions): each vector is an observation of one of S speakers, S being the number of
// warm-start clusters; responsibilities, speaker weights and speaker models are re-estimated until the
// evidence lower bound stops changing, and speakers whose weight collapses drop out.
class VBxClustering {
public:
    // `psi` is the PLDA's across-speaker variance per rho dimension (PLDATransform::psi).
    VBxClustering(OfflineDiarizerConfig config, std::vector<double> psi,
                  AppLogger logger = AppLogger("OfflineDiarizer"), Signposter signposter = {});

    // Never throws. `initialClusters` holds one warm-start label per vector, or is empty (one speaker).
    VBxOutput refine(const std::vector<std::vector<double>>& rhoFeatures,
                     const std::vector<int>& initialClusters) const;

    struct Iterations {
        std::vector<double> gamma;  // frameCount × speakerCount, row-major
        std::vector<double> pi;
        std::vector<double> elbos;
    };
    // The iterations themselves on row-major buffers (features frameCount × dimension, initialGamma
    // frameCount × speakerCount). Throws OfflineDiarizationError.processingFailed when a size does not
    // fit the 32-bit integers of the matrix library.
    static Iterations runVBx(std::span<const double> features, std::size_t frameCount, std::size_t dimension,
                             std::span<const double> phi, std::vector<double> initialGamma, std::size_t speakerCount,
                             int maxIterations, double epsilon, double Fa, double Fb, double initSmoothing);

    // Re-clusters with k-means (best of seeds 0 to 9) when the speaker count lies outside the
    // constraints; otherwise returns the output unchanged.
    static VBxOutput applyConstraints(VBxOutput output, const std::vector<std::vector<double>>& trainingEmbeddings,
                                      const std::optional<SpeakerCountConstraints>& constraints);

private:
    OfflineDiarizerConfig config_;
    std::vector<double> psi_;
    AppLogger logger_;
    Signposter signposter_;
};

}  // namespace DuzudAdeve
