#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/Paraformer/ParaformerModels.h"
#include "DuzudAdeve/ASR/Paraformer/TimestampedSegment.h"

namespace DuzudAdeve {

struct ParaformerInternals;

// The Paraformer recogniser: one non-autoregressive pass over at most 512 feature frames (about 30 s;
// the rest is ignored with a warning): features, the encoder at the smallest bucket that holds them,
// one firing weight per frame, integrate-and-fire into one embedding per token, one decoder pass and
// the best id per token. Calls on one manager run one at a time; predictions run on the caller's thread.
class ParaformerManager {
public:
    explicit ParaformerManager(ParaformerModels models);
    ~ParaformerManager();
    ParaformerManager(ParaformerManager&&) noexcept;
    ParaformerManager& operator=(ParaformerManager&&) noexcept;

    // The precision's models through the hub, loaded.
    static ParaformerManager load(ParaformerPrecision precision, const DownloadProgressHandler& progress = {},
                                  const std::optional<std::filesystem::path>& modelsRoot = std::nullopt);

    // An audio file, converted to 16 kHz mono.
    std::string transcribe(const std::filesystem::path& audioFile);
    // 16 kHz mono samples in [-1, 1].
    std::string transcribe(std::span<const float> audio);
    // The same pass with times: one segment per token or joined word, each span snapped to a stretch of
    // speech in the signal's energy near the token's fire where there is one, else laid end to end.
    std::vector<TimestampedSegment> transcribeWithTimestamps(const std::filesystem::path& audioFile);
    std::vector<TimestampedSegment> transcribeWithTimestamps(std::span<const float> audio);

private:
    friend struct ParaformerInternals;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
