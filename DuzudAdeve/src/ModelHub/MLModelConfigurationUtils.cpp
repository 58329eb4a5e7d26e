#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"

#include "platform/foundation/Folders.h"

namespace DuzudAdeve::MLModelConfigurationUtils {

platform::ModelConfiguration defaultConfiguration(platform::ComputeUnits computeUnits) {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    configuration.allowLowPrecisionAccumulationOnGPU = true;
    return configuration;
}

std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo) {
    std::filesystem::path directory = platform::folders::dataHome() / "DuzudAdeve" / "Models";
    if (repo) directory /= folderName(*repo);
    return directory;
}

platform::DictionaryFeatureProvider compatPrediction(const platform::NeuralModel& model,
                                                     const platform::FeatureProvider& input,
                                                     const platform::PredictionOptions& options) {
    return model.prediction(input, options);
}

}  // namespace DuzudAdeve::MLModelConfigurationUtils
