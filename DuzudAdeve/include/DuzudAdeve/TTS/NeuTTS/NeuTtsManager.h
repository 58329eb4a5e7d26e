#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/TTS/NeuTTS/NeuTtsConstants.h"

namespace DuzudAdeve {

// Speaks English text in one of four built-in speakers and seven emotions, at 24 kHz: the text and the
// speaker's reference recording (as codec codes with its transcript) prompt a token model whose speech
// codes a neural codec decodes. initialize() makes the model files and the speakers' references present
// (from the model hub into the synthesizers' cache) and loads them once; synthesize() does so itself
// when needed. Calls may come from any thread; requests share only the loaded models. Errors are
// NeuTtsPrompt::PromptError, NeuTtsSynthesisError and NeuTtsTokenizerError unless the hub's, a file
// system's or the runtime's own pass.
class NeuTtsManager {
public:
    struct Audio {
        std::vector<float> samples;  // mono, 480 per code
        int sampleRate = NeuTtsConstants::sampleRate;
        // The line the manager logged: "Synthesized 2.40s (120 codes): prefill 80ms, decode 9.1ms/token, codec 40ms".
        std::string timing;
    };

    // Loads nothing. `directory` is the cache root (none: the synthesizers' cache).
    explicit NeuTtsManager(std::optional<std::filesystem::path> directory = std::nullopt);
    ~NeuTtsManager();
    NeuTtsManager(const NeuTtsManager&) = delete;
    NeuTtsManager& operator=(const NeuTtsManager&) = delete;

    // Returns at once when loaded; a failure leaves the manager without models.
    void initialize(const DownloadProgressHandler& progress = {}, std::stop_token stop = {});
    // The same seed, text and values give the same samples. A topK below 1 is taken as 1; temperatures
    // at or below 1e-6 act as 1e-6. Logs one timing line per synthesis. A stop ends it between decode
    // steps with platform::CancellationError.
    Audio synthesize(const std::string& text, const std::string& speaker = std::string(NeuTtsConstants::defaultSpeaker),
                     const std::string& emotion = std::string(NeuTtsConstants::defaultEmotion),
                     float temperature = NeuTtsConstants::temperature, int topK = NeuTtsConstants::topK,
                     std::uint64_t seed = 0, std::stop_token stop = {});

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    friend struct NeuTtsManagerInternals;
};

}  // namespace DuzudAdeve
