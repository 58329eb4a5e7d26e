#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "DuzudAdeve/Diarizer/Nemotron3/Nemotron3Config.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The loaded Nemotron 3 diarization model with its two weight files, and the input arrays, output
// buffers and prediction options every step reuses (copies share them: one step at a time).
class Nemotron3Models {
public:
    // Builds the reusable arrays for a loaded model; allocation failures pass through.
    Nemotron3Models(Nemotron3Config config, std::shared_ptr<platform::NeuralModel> model,
                    std::vector<float> silenceEmbedding, std::optional<std::vector<float>> preEncodeProjection,
                    double compilationDuration);

    // The configuration's variant and weights in the cache (the package's models root when no folder
    // is given), fetching only what is missing, then loaded. A cache of another release is replaced.
    static Nemotron3Models loadFromHuggingFace(const Nemotron3Config& config,
                                               const std::optional<std::filesystem::path>& cacheDirectory = {},
                                               platform::ComputeUnits computeUnits = platform::ComputeUnits::all,
                                               const DownloadProgressHandler& progressHandler = {});
    // From a folder holding the bundle named modelFileName and the weight files; no download.
    static Nemotron3Models load(const Nemotron3Config& config, const std::filesystem::path& directory,
                                platform::ComputeUnits computeUnits = platform::ComputeUnits::all);

    // Removes the Nemotron 3 repository folder when its release marker is missing, unreadable or
    // names another release than ModelNames::Nemotron3::weightsVersion. A failed removal throws
    // platform::PlatformError.
    static void discardStaleCache(const std::filesystem::path& repositoryFolder);

    const Nemotron3Config& config() const;
    const std::vector<float>& silenceEmbedding() const;
    double compilationDuration() const;

private:
    friend struct Nemotron3Internals;
    struct Session;
    std::shared_ptr<Session> session_;
};

}  // namespace DuzudAdeve
