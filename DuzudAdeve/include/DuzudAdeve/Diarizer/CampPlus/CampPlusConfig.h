#pragma once
#include <filesystem>
#include <optional>

namespace DuzudAdeve {

// Where the CAM++ embedder keeps its two models.
struct CampPlusConfig {
    // The models root ("<root>/campplus" holds the bundles); none: the package's models root.
    std::optional<std::filesystem::path> modelsRoot;

    // Throws ASRError (invalidConfiguration) naming the field: a given root must be an absolute path,
    // so that the models never land wherever the process happens to run.
    void validate() const;
};

}  // namespace DuzudAdeve
