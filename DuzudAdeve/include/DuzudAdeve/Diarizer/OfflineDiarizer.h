#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/Diarizer/DiarizationResult.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve {

// What a caller chooses when it asks for an offline diarizer without naming its type.
struct DiarizerOptions {
    std::string family;                                    // a registered family id, e.g. "offline-diarizer"
    std::optional<std::filesystem::path> modelsDirectory;  // root of the model folders; the package's cache when none
};

// A diarizer of whole recordings, whichever family it is. Streaming diarizers have their own
// interfaces. A caller that shares one loads it once and does not load while another call diarizes.
class OfflineDiarizer {
public:
    virtual ~OfflineDiarizer() = default;

    // Makes the family's model files present (fetching what is missing) and loads them; again after
    // cleanup(). The hub's and the family's errors pass through unchanged.
    virtual void loadModels(const DownloadProgressHandler& progress = {}, std::stop_token stop = {}) = 0;
    virtual bool isAvailable() const = 0;
    // A whole 16 kHz mono recording, read where it lies for the length of the call.
    virtual DiarizationResult diarize(std::span<const float> samples, std::stop_token stop = {}) = 0;
    // Drops the models; loadModels() makes the diarizer usable again.
    virtual void cleanup() = 0;
};

// A new, unloaded diarizer of the options' family. A family id not in the registry throws
// DiarizerError (processingFailed) naming the registered ones.
std::unique_ptr<OfflineDiarizer> makeOfflineDiarizer(const DiarizerOptions& options);
// The registered family ids, in registry order.
std::vector<std::string> offlineDiarizerFamilies();

}  // namespace DuzudAdeve
