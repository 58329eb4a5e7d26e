#pragma once
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

#include "DuzudAdeve/VAD/FsmnVadModels.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

struct FsmnVadSegment {
    int startMs = 0;
    int endMs = 0;
    bool operator==(const FsmnVadSegment&) const = default;
};

// The frame detector's failures: missing bundles and missing model outputs. Worded as the
// recognisers' processing failures ("ASR processing failed: " + message).
class FsmnVadError : public platform::LocalizedError {
public:
    explicit FsmnVadError(std::string message);
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

// Speech segments of whole recordings from the FSMN frame detector: 10-ms frames scored in windows
// of at most 3,052 frames, then a frame-level decision with a 20-frame vote. Calls run one at a time.
class FsmnVadManager {
public:
    explicit FsmnVadManager(FsmnVadModels models);
    static std::unique_ptr<FsmnVadManager> load(const DownloadProgressHandler& progressHandler = {},
                                                const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);

    // Segments of 16 kHz mono samples, in time order.
    std::vector<FsmnVadSegment> detect(std::span<const float> audio);
    std::vector<FsmnVadSegment> detect(const std::filesystem::path& audioFile);

private:
    friend struct FsmnVadManagerInternals;
    FsmnVadModels models_;
    std::mutex lock_;
};

}  // namespace DuzudAdeve
