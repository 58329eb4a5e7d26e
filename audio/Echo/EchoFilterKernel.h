#pragma once
#include <cstddef>
#include <cstdint>

namespace LorvanAudio {

// The per-sample state of the adaptive echo filter, laid out flat so the hot loop can be built twice
// (vectorised for use, plain scalar as the benchmark's reference) from one source.
//
// Two filters share one reference history. The background filter adapts by the normalised
// least-mean-squares update, even while the local talker speaks, with its step cut by how far its
// error stands above the echo it usually leaves; the foreground filter, whose output is the
// canceller's from the filter's first convergence on, only ever receives a copy of the background once
// the background has been removing more over the last few 10 ms blocks with no double talk in them.
// When a spell of double talk ends, a background it may have bent is put back to the foreground, as
// is a background that has wandered off.
struct EchoFilterState {
    float mu = 0.5f;
    float regularisation = 0;
    float* weights = nullptr;     // foreground, taps elements
    float* background = nullptr;  // taps elements
    int taps = 0;
    float* history = nullptr;  // 2 × (taps + 1) elements, each sample written twice
    int cursor = 0;            // in 0 ..< taps + 1; the window is history[cursor + 1 ..< cursor + 1 + taps]
    float referencePower = 0, errorPower = 0, microphonePower = 0;
    double echoEnergy = 0, residualEnergy = 0;
    float farEndFloor = 0;
    bool converged = false;
    bool settled = false;      // the foreground makes the output
    int convergedSamples = 0;  // samples compared since the filter first converged, while not settled
    int lost = 0;
    double blockEcho = 0, blockResidual = 0;
    int blockSamples = 0;

    // Double-talk detector: short-term microphone, error and echo-estimate powers of both filters, a
    // low percentile of each error's share of its estimate (following a changed room within seconds),
    // the error's noise floor, and a hold time.
    float fastErrorPower = 0, fastBackgroundErrorPower = 0;
    float fastEstimatePower = 0, fastBackgroundEstimatePower = 0;
    float usualErrorShare = 1, usualBackgroundShare = 1, errorNoiseFloor = 1;
    int doubleTalkHold = 0;
    int64_t doubleTalkSamples = 0;  // far-end-active samples judged double talk, ever
    // Comparison of the two filters over 10 ms blocks.
    int compareSamples = 0;
    double foregroundBlock = 0, backgroundBlock = 0;
    double foregroundSmoothed = 0, backgroundSmoothed = 0;
    int64_t foregroundUpdates = 0;
    // Double talk in the current and the previous 10 ms block, and the samples of the current spell.
    bool doubleTalkInBlock = false, doubleTalkInLastBlock = false;
    int spellSamples = 0;
};

namespace vectorised {
// Runs the filter over n corresponding samples; output gets microphone minus the echo estimate,
// estimate the estimate. The caller closes the 10 s ERLE blocks, so n never crosses one.
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output, float* estimate,
                   std::size_t n);
}  // namespace vectorised

}  // namespace LorvanAudio
