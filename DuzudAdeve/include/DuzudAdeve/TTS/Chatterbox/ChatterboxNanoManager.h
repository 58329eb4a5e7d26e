#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxNanoConstants.h"

namespace DuzudAdeve {

// Speaks English text in the voice shipped with the Chatterbox Nano models, at 24 kHz, at most as long
// as its output capacity allows (about 20 s standard, 40 s extended, less the voice prompt).
// initialize() makes the capacity's model files present (from the model hub into the synthesizers'
// cache) and loads them once; synthesize() does so itself when needed. Calls may come from any thread;
// requests run side by side and share only the loaded models. Errors are ChatterboxError unless the
// hub's, a file system's or the runtime's own pass.
class ChatterboxNanoManager {
public:
    struct Audio {
        std::vector<float> samples;  // mono
        int sampleRate = ChatterboxNanoConstants::sampleRate;
        // The line the manager logged for this synthesis: "Synthesized 4.12s (103 tokens): prefill 40ms, ...".
        std::string timing;
    };

    // Loads nothing. `directory` is the cache root (none: the synthesizers' cache).
    explicit ChatterboxNanoManager(ChatterboxNanoOutputCapacity capacity = ChatterboxNanoOutputCapacity::standard,
                                   std::optional<std::filesystem::path> directory = std::nullopt);
    ~ChatterboxNanoManager();
    ChatterboxNanoManager(const ChatterboxNanoManager&) = delete;
    ChatterboxNanoManager& operator=(const ChatterboxNanoManager&) = delete;

    // Returns at once when loaded; a failure leaves the manager without models.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // The values pass unchanged to the sampler: a temperature of 1 (or at most 0), a top-k of 0 (or at
    // least 6563), a top-p of 1 and a penalty of 1 each switch their stage off. The same seed, text and
    // values give the same samples. Logs one timing line per synthesis. A stop ends it between decode
    // steps with platform::CancellationError.
    Audio synthesize(const std::string& text, float temperature = ChatterboxNanoConstants::temperature,
                     int topK = ChatterboxNanoConstants::topK, float topP = ChatterboxNanoConstants::topP,
                     float repetitionPenalty = ChatterboxNanoConstants::repetitionPenalty, std::uint64_t seed = 0,
                     std::stop_token stop = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct ChatterboxNanoManagerInternals;
};

}  // namespace DuzudAdeve
