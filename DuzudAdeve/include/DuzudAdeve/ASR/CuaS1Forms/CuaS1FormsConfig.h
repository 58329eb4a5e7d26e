#pragma once
#include <filesystem>
#include <optional>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Where the option scorer's model comes from when the hub provides it, and what it may run on.
struct CuaS1FormsConfig {
    // The models root ("<root>/cua-s1-forms" holds the bundle); none: the package's models root.
    std::optional<std::filesystem::path> modelsRoot;
    platform::ComputeUnits computeUnits = platform::ComputeUnits::all;

    // Throws ASRError (invalidConfiguration) naming the field: a given root must be an absolute path,
    // so that the model never lands wherever the process happens to run.
    void validate() const;
};

}  // namespace DuzudAdeve
