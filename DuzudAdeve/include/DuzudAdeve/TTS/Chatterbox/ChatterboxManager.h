#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"

namespace DuzudAdeve {

// Speaks text in one of 18 languages in the voice shipped with the multilingual Chatterbox models, at
// 24 kHz. initialize() makes the model files present (from the model hub into the synthesizers' cache)
// and loads them once; synthesize() does so itself when needed. Calls may come from any thread;
// requests run side by side and share only the loaded models. Errors are ChatterboxError unless the
// hub's, a file system's or the runtime's own pass.
class ChatterboxManager {
public:
    struct Audio {
        std::vector<float> samples;  // mono
        int sampleRate = ChatterboxConstants::sampleRate;
        // The line the manager logged for this synthesis: "Synthesized 8.00s (200 tokens): prefill 85ms, ...".
        std::string timing;
    };

    // Loads nothing. `directory` is the cache root (none: the synthesizers' cache).
    explicit ChatterboxManager(std::optional<std::filesystem::path> directory = std::nullopt);
    ~ChatterboxManager();
    ChatterboxManager(const ChatterboxManager&) = delete;
    ChatterboxManager& operator=(const ChatterboxManager&) = delete;

    // Returns at once when loaded; a failure leaves the manager without models.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // The same seed, text and values give the same samples. Logs one timing line per synthesis. A stop
    // ends it between decode steps with platform::CancellationError.
    Audio synthesize(const std::string& text, const std::string& language = ChatterboxConstants::defaultLanguage,
                     float cfgWeight = ChatterboxConstants::cfgWeight,
                     float temperature = ChatterboxConstants::temperature,
                     float repetitionPenalty = ChatterboxConstants::repetitionPenalty,
                     float minP = ChatterboxConstants::minP, float topP = ChatterboxConstants::topP,
                     std::uint64_t seed = 0, std::stop_token stop = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct ChatterboxManagerInternals;
};

}  // namespace DuzudAdeve
