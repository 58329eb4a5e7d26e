#pragma once
// The Sortformer family's private steps, for its own sources and tests; nothing outside the family
// includes this header.
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerModels.h"
#include "DuzudAdeve/Diarizer/Sortformer/SortformerModels.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/OfflineSortformerWindows.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerFeatureLoader.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerStateUpdater.h"
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerSpeakerStitcher.h"

namespace DuzudAdeve {

struct SortformerInternals {
    // One window through the model (the models run one window at a time).
    static std::vector<float> runOffline(const OfflineSortformerModels& models, std::span<const float> melTimeMajor,
                                         int validMelFrames) {
        return models.runOffline(melTimeMajor, validMelFrames);
    }
    // One chunk through the streaming model (one chunk at a time).
    static SortformerModels::MainModelOutput runMainModel(const SortformerModels& models, std::span<const float> chunk,
                                                          int chunkLength, std::span<const float> spkcache,
                                                          int spkcacheLength, std::span<const float> fifo,
                                                          int fifoLength) {
        return models.runMainModel(chunk, chunkLength, spkcache, spkcacheLength, fifo, fifoLength);
    }
};

}  // namespace DuzudAdeve
