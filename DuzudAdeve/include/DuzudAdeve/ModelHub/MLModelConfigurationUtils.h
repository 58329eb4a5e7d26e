#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "DuzudAdeve/ModelHub/Repo.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve::MLModelConfigurationUtils {

// The package's model configuration: the given compute units, low-precision GPU accumulation allowed.
platform::ModelConfiguration defaultConfiguration(platform::ComputeUnits computeUnits = platform::ComputeUnits::all);

// "<user data folder>/DuzudAdeve/Models", plus the repository's folder name when one is given.
// Nothing is created.
std::filesystem::path defaultModelsDirectory(std::optional<Repo> repo = std::nullopt);

// "<name>.mlmodelc" from the folder, else "<name>.mlpackage" compiled first (the compiled copy is
// dropped once loaded, so every load compiles again); null when the folder holds neither. The
// runtime's errors are thrown.
std::shared_ptr<platform::NeuralModel> loadBundleOrPackage(const std::filesystem::path& folder, std::string_view name,
                                                           const platform::ModelConfiguration& configuration);

// A prediction passed straight to the runtime; its errors come back unchanged.
platform::DictionaryFeatureProvider compatPrediction(const platform::NeuralModel& model,
                                                     const platform::FeatureProvider& input,
                                                     const platform::PredictionOptions& options = {});

}  // namespace DuzudAdeve::MLModelConfigurationUtils
