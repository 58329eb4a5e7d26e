#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Opens one model bundle of the unified recognisers (the runtime's loader unless a test gives another).
using UnifiedModelLoader = std::function<std::shared_ptr<platform::NeuralModel>(const std::filesystem::path& bundle,
                                                                               const platform::ModelConfiguration&)>;

}  // namespace DuzudAdeve
