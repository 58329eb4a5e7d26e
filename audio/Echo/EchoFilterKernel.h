#pragma once
#include <cstddef>

namespace LorvanAudio {

// The per-sample state of the adaptive echo filter, laid out flat so the hot loop can be built twice
// (vectorised for use, plain scalar as the benchmark's reference) from one source.
struct EchoFilterState {
    float mu = 0.5f;
    float regularisation = 0;
    float* weights = nullptr;       // taps elements
    int taps = 0;
    float* history = nullptr;       // 2 × (taps + 1) elements, each sample written twice
    int cursor = 0;                 // in 0 ..< taps + 1; the window is history[cursor + 1 ..< cursor + 1 + taps]
    float referencePower = 0, errorPower = 0, microphonePower = 0;
    double echoEnergy = 0, residualEnergy = 0;
    float farEndFloor = 0;
    bool converged = false;
    int lost = 0;
    double blockEcho = 0, blockResidual = 0;
    int blockSamples = 0;
};

namespace vectorised {
// Runs the filter over n corresponding samples; output gets microphone minus the echo estimate,
// estimate the estimate. The caller closes the 10 s ERLE blocks, so n never crosses one.
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output,
                   float* estimate, std::size_t n);
}  // namespace vectorised

}  // namespace LorvanAudio
