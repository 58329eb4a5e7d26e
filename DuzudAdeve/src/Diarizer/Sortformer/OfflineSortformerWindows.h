#pragma once
#include <functional>
#include <span>
#include <vector>

#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerConfig.h"

namespace DuzudAdeve {

// A whole recording's speaker probabilities gathered from overlapping model windows.
struct StitchedWindows {
    std::vector<float> predictions;  // frame-major, numSpeakers values a frame
    int totalFrames = 0;             // output frames: mel frames / subsampling, rounded up
    int windows = 0;                 // model passes made
};

// One model pass: the first validMelFrames frames of time-major features -> the window's flat
// frame-major predictions.
using SortformerWindowRunner =
    std::function<std::vector<float>(std::span<const float> melTimeMajor, int validMelFrames)>;

// Slides windows of config.windowMelFrames() over `melFrames` time-major frames, advancing by the
// window less the (clamped) overlap; each window after the first is mapped onto the slots gathered so
// far by the frames both cover, and a frame written again is averaged with what it held. A window
// answering fewer values than its frames need throws SortformerError(inferenceFailed).
StitchedWindows stitchWindows(std::span<const float> melTimeMajor, int melFrames, const OfflineSortformerConfig& config,
                              const SortformerWindowRunner& runWindow);

}  // namespace DuzudAdeve
