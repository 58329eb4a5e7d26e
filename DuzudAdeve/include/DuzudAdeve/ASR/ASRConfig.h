#pragma once
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "DuzudAdeve/ASR/TdtConfig.h"

namespace DuzudAdeve {

// The Parakeet recogniser's configuration. The full constructor applies the two lower bounds.
struct ASRConfig {
    int sampleRate = 16000;
    TdtConfig tdtConfig = TdtConfig::standard();
    int encoderHiddenSize = 1024;
    int parallelChunkConcurrency = 4;
    bool streamingEnabled = true;
    int streamingThreshold = 480000;
    std::optional<bool> melChunkContextOverride;
    bool dualDecodeArbitration = false;
    bool seamGapRepair = true;
    double seamGapRepairMinGapSeconds = 1.5;

    ASRConfig() = default;
    ASRConfig(int sampleRate, TdtConfig tdtConfig, int encoderHiddenSize, int parallelChunkConcurrency,
              bool streamingEnabled, int streamingThreshold, std::optional<bool> melChunkContext,
              bool dualDecodeArbitration, bool seamGapRepair, double seamGapRepairMinGapSeconds)
        : sampleRate(sampleRate),
          tdtConfig(std::move(tdtConfig)),
          encoderHiddenSize(encoderHiddenSize),
          parallelChunkConcurrency(std::max(1, parallelChunkConcurrency)),
          streamingEnabled(streamingEnabled),
          streamingThreshold(streamingThreshold),
          melChunkContextOverride(melChunkContext),
          dualDecodeArbitration(dualDecodeArbitration),
          seamGapRepair(seamGapRepair),
          // NaN fails the comparison and so becomes the floor as well.
          seamGapRepairMinGapSeconds(seamGapRepairMinGapSeconds >= 0.5 ? seamGapRepairMinGapSeconds : 0.5) {}

    bool melChunkContext() const { return melChunkContextOverride.value_or(true); }

    // Throws ASRError::invalidConfiguration naming the first field (in declaration order) that no
    // recogniser can run with. The constructors never throw; the recogniser front door validates.
    void validate() const;

    static const ASRConfig& standard() {
        static const ASRConfig config;
        return config;
    }

    bool operator==(const ASRConfig&) const = default;
};

}  // namespace DuzudAdeve
