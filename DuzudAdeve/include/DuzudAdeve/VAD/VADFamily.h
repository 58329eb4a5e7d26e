#pragma once
#include <filesystem>
#include <memory>
#include <optional>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/VAD/VadManager.h"

namespace DuzudAdeve {

// The voice activity detector's front door: the configuration validated, then the model loaded
// through the hub (into `modelDirectory`/Models when given).
struct VadFamilyOptions {
    VadConfig config;
    std::optional<std::filesystem::path> modelDirectory;
    DownloadProgressHandler progressHandler;
};

std::unique_ptr<VadManager> makeVADFamily(const VadFamilyOptions& options);

}  // namespace DuzudAdeve
