#pragma once
#include <filesystem>
#include <optional>

#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizerManager.h"
#include "LorvanVirel/OfflineDiarizing.h"

namespace LorvanVirel {

// The speech package's offline diarizer with its default configuration, as the diarizer adapter uses it.
class OfflineDiarizerAdapter final : public OfflineDiarizing {
public:
    // `modelsRoot`: the package's models folder when none is given.
    explicit OfflineDiarizerAdapter(std::optional<std::filesystem::path> modelsRoot = std::nullopt);

    void prepareModels() override;
    DiarizationResult process(std::span<const float> audio) override;

private:
    std::optional<std::filesystem::path> modelsRoot_;
    DuzudAdeve::OfflineDiarizerManager manager_;
};

}  // namespace LorvanVirel
