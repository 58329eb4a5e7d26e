#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Canary/CanaryModels.h"

namespace DuzudAdeve {

struct CanaryInternals;

// The Canary recogniser: 15-s windows 12 s apart, each through the preprocessor, the encoder and a
// greedy decoder re-run over the whole sequence for every token; the windows' token streams are joined
// where they agree. Calls on one manager run one at a time (a second call waits); the predictions run
// on the caller's thread.
class CanaryManager {
public:
    // An empty prompt throws ASRError::processingFailed: every step reads the last filled position.
    CanaryManager(CanaryModels models, std::vector<int> prompt);
    ~CanaryManager();
    CanaryManager(CanaryManager&&) noexcept;
    CanaryManager& operator=(CanaryManager&&) noexcept;

    // The precision's models through the hub, loaded, with the English transcription prompt.
    static CanaryManager load(CanaryPrecision precision, const DownloadProgressHandler& progress = {},
                              const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);

    // An audio file, converted to 16 kHz mono.
    std::string transcribe(const std::filesystem::path& audioFile);
    // 16 kHz mono samples of any length.
    std::string transcribe(std::span<const float> audio);

private:
    friend struct CanaryInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
