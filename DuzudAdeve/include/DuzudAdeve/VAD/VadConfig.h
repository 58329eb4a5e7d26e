#pragma once
#include <vector>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The caller's choices for the recurrent voice activity detector.
struct VadConfig {
    // Probability at or above which a chunk is voice, and the default speech threshold of
    // segmentation and streaming.
    float defaultThreshold = 0.85f;
    bool debugMode = false;  // kept and returned; nothing depends on it
    platform::ComputeUnits computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;

    static VadConfig standard() { return {}; }
    // Throws VadError::invalidConfiguration naming the field when the threshold is not in 0 ... 1.
    void validate() const;
};

// The recurrent state carried from one 4,096-sample chunk to the next.
struct VadState {
    static constexpr int contextLength = 64;
    static constexpr int stateSize = 128;

    std::vector<float> hiddenState;
    std::vector<float> cellState;
    std::vector<float> context;  // the last 64 samples of the previous chunk

    static VadState initial();
    bool operator==(const VadState&) const = default;
};

struct VadResult {
    float probability = 0;
    bool isVoiceActive = false;  // probability >= the manager's defaultThreshold
    double processingTime = 0;   // seconds
    VadState outputState;        // the input state of the next chunk
};

}  // namespace DuzudAdeve
