#pragma once
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "DuzudAdeve/Diarizer/LSEEND/LSEENDMetadata.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/ModelNames+Diarizers.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

class LSEENDInput;

// A loaded LS-EEND model and the configuration read from its metadata. One step runs at a time on
// one model (its lock), so several sessions may share it.
class LSEENDModel {
public:
    // Loads the bundle at the path. No "config" text in the model's metadata is
    // LSEENDError(initializationFailed); a configuration that does not decode or validate is passed on.
    LSEENDModel(const std::filesystem::path& modelPath, platform::ComputeUnits computeUnits);
    // The same for a model already loaded.
    explicit LSEENDModel(std::shared_ptr<platform::NeuralModel> model);

    const LSEENDMetadata& metadata() const { return metadata_; }

    // The variant's model at the step size from the models folder (the package's models root when
    // none is given), fetched through the model hub when it is not there yet, with the progress of
    // that download.
    static std::shared_ptr<LSEENDModel> loadFromHuggingFace(
        ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
        const std::optional<std::filesystem::path>& cacheDirectory = std::nullopt,
        platform::ComputeUnits computeUnits = platform::ComputeUnits::cpuOnly,
        const DownloadProgressHandler& progressHandler = {});
    // Where that model lies under a models folder.
    static std::filesystem::path modelPath(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                                           const std::filesystem::path& cacheDirectory);

private:
    friend struct LSEENDInternals;

    // One step: reads the input's chunk and state, advances the state, and returns the chunk's
    // probabilities after its warm-up frames, frame-major.
    std::vector<float> predict(LSEENDInput& input) const;

    std::shared_ptr<platform::NeuralModel> model_;
    LSEENDMetadata metadata_;
    mutable std::mutex lock_;
};

}  // namespace DuzudAdeve
