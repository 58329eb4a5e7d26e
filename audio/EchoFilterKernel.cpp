/*
 * Subtracts from each microphone sample the echo that an adaptive filter predicts from the latest
 * reference samples. The prediction uses the weights as they stand, then the smoothed powers are
 * updated, and these decide whether the weights may move. All state lives in the EchoFilterState
 * passed in, so successive blocks continue one stream.
 */
#include "audio/EchoFilterKernel.h"

// The benchmark compiles this file a second time as a plain scalar build under another namespace.
#ifndef ECHO_FILTER_NAMESPACE
#define ECHO_FILTER_NAMESPACE vectorised
#endif

#if defined(__x86_64__) && !defined(ECHO_FILTER_SCALAR) && !defined(__SANITIZE_ADDRESS__)
// One build for machines with AVX2 and FMA, chosen at load time; the default build stays SSE2.
#define ECHO_FILTER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ECHO_FILTER_CLONES
#endif

#if defined(ECHO_FILTER_SCALAR)
#define ECHO_FILTER_SIMD
#else
#define ECHO_FILTER_SIMD _Pragma("omp simd reduction(+ : dot, energy)")
#endif

namespace LorvanCore::ECHO_FILTER_NAMESPACE {

namespace {
constexpr float powerSmoothing = 0.003125f;
constexpr float nearEndRatio = 0.5f;
constexpr int lostLimit = 32000;
}  // namespace

ECHO_FILTER_CLONES
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output,
                   float* estimate, std::size_t n) {
    const int taps = s.taps;
    float* __restrict weights = s.weights;
    float* history = s.history;
    for (std::size_t i = 0; i < n; ++i) {
        const float m = microphone[i];
        const float x = reference[i];
        // Stored twice, taps apart, so the window is one unbroken run, oldest first. With 4 taps
        // and cursor 1 the sample goes to 1 and 5, the cursor moves to 2, and the window covers 2
        // to 5.
        history[s.cursor] = x;
        history[s.cursor + taps] = x;
        s.cursor = s.cursor + 1 == taps ? 0 : s.cursor + 1;
        const float* __restrict window = history + s.cursor;

        float dot = 0, energy = 0;
        ECHO_FILTER_SIMD
        for (int k = 0; k < taps; ++k) {
            dot += window[k] * weights[k];
            energy += window[k] * window[k];
        }
        const float err = m - dot;
        output[i] = err;
        estimate[i] = dot;

        s.microphonePower += (m * m - s.microphonePower) * powerSmoothing;
        s.referencePower += (x * x - s.referencePower) * powerSmoothing;
        s.errorPower += (err * err - s.errorPower) * powerSmoothing;

        const bool active = s.farEndFloor < s.referencePower;
        // A local talker lifts the error towards the microphone power, so a converged filter holds
        // its weights then. An unconverged one adapts regardless, since its error is still high.
        if (active && (!s.converged || s.errorPower < s.microphonePower * nearEndRatio)) {
            // With err 0.1, mu 0.5, energy 4 and regularisation 1 the step is 0.01, which raises
            // the prediction for this window by 0.04.
            const float step = err * s.mu / (energy + s.regularisation);
#if !defined(ECHO_FILTER_SCALAR)
#pragma omp simd
#endif
            for (int k = 0; k < taps; ++k) weights[k] += step * window[k];
        }
        if (active) {
            const double m2 = double(m) * m;
            const double e2 = double(err) * err;
            s.echoEnergy += m2;
            s.residualEnergy += e2;
            // The gap between 0.25 and 0.9 keeps the state from flickering; only more than 32000
            // active samples in a row above 0.9 end convergence.
            if (!s.converged) {
                if (s.errorPower < 0.25f * s.microphonePower) s.converged = true;
                s.lost = 0;
            } else if (s.errorPower > 0.9f * s.microphonePower) {
                if (++s.lost > lostLimit) {
                    s.converged = false;
                    s.lost = 0;
                }
            } else {
                s.lost = 0;
            }
            s.blockEcho += m2;
            s.blockResidual += e2;
        }
        ++s.blockSamples;
    }
}

}  // namespace LorvanCore::ECHO_FILTER_NAMESPACE
