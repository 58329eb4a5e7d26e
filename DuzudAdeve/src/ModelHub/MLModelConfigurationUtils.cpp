#include "DuzudAdeve/ModelHub/MLModelConfigurationUtils.h"

#include <string>
#include <system_error>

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

std::shared_ptr<platform::NeuralModel> loadBundleOrPackage(const std::filesystem::path& folder, std::string_view name,
                                                           const platform::ModelConfiguration& configuration) {
    std::error_code ignored;
    const auto compiled = folder / (std::string(name) + ".mlmodelc");
    if (std::filesystem::exists(compiled, ignored)) return platform::loadModel(compiled, configuration);
    const auto package = folder / (std::string(name) + ".mlpackage");
    if (!std::filesystem::exists(package, ignored)) return nullptr;
    return platform::loadCompiledModel(package, configuration);
}

platform::DictionaryFeatureProvider compatPrediction(const platform::NeuralModel& model,
                                                     const platform::FeatureProvider& input,
                                                     const platform::PredictionOptions& options) {
    return model.prediction(input, options);
}

}  // namespace DuzudAdeve::MLModelConfigurationUtils
