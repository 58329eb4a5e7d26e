#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/ASRResult.h"
#include "DuzudAdeve/ASR/Language.h"
#include "DuzudAdeve/ModelHub/DownloadProgress.h"

namespace DuzudAdeve {

// What a caller chooses when it asks for an offline recogniser without naming its type.
struct RecognizerOptions {
    std::string family;                                    // a registered family id, e.g. "parakeet"
    std::string variant;                                   // the family's model choice; empty: its default
    std::optional<std::filesystem::path> modelsDirectory;  // root of the model folders; the package's cache when none
};

// A recogniser of whole recordings, whichever family it is. Streaming recognisers have their own
// protocol; this is the one for audio that is complete when the call starts. Calls may come from
// several threads.
class OfflineRecognizer {
public:
    virtual ~OfflineRecognizer() = default;

    // Makes the family's model files present (fetching what is missing) and loads them; again after
    // cleanup(). The hub's and the family's errors pass through unchanged.
    virtual void loadModels(const DownloadProgressHandler& progress = {}, std::stop_token stop = {}) = 0;
    virtual bool isAvailable() const = 0;
    // 16 kHz mono samples, decoded from a fresh state: nothing is carried from one call to the next.
    virtual ASRResult transcribe(std::span<const float> samples, std::optional<Language> language = std::nullopt,
                                 std::stop_token stop = {}) = 0;
    // Drops the models; loadModels() makes the recogniser usable again.
    virtual void cleanup() = 0;
};

// A new, unloaded recogniser of the options' family. A family id not in the registry throws
// ASRError::invalidConfiguration naming the registered ones; the family's own option checks follow.
std::unique_ptr<OfflineRecognizer> makeOfflineRecognizer(const RecognizerOptions& options);
// The registered family ids, in registry order.
std::vector<std::string> offlineRecognizerFamilies();

}  // namespace DuzudAdeve
