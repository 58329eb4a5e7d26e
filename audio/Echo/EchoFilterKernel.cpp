#include "audio/Echo/EchoFilterKernel.h"

#include <cstring>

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

namespace LorvanAudio::ECHO_FILTER_NAMESPACE {

namespace {
constexpr float powerSmoothing = 0.003125f;
constexpr float nearEndRatio = 0.5f;
constexpr int lostLimit = 32000;
#if defined(ECHO_FILTER_SCALAR)
// One pass over the filter per sample: the previous sample's weight update (when step is not 0),
// then Σ window·weights and Σ window², written plainly.
inline void updateDotAndEnergy(float* weights, const float* previous, float step, const float* window, int taps,
                               float& dot, float& energy) {
    for (int k = 0; k < taps; ++k) {
        weights[k] += step * previous[k];
        dot += window[k] * weights[k];
        energy += window[k] * window[k];
    }
}
#else
// Eight floats: one AVX register, or two SSE ones in the default build.
typedef float Lanes __attribute__((vector_size(32)));

// The same pass with four independent partial sums per reduction, so the adds overlap instead of
// waiting on one another.
__attribute__((always_inline)) inline void updateDotAndEnergy(float* weights, const float* previous, float step,
                                                              const float* window, int taps, float& dot,
                                                              float& energy) {
    Lanes d0{}, d1{}, d2{}, d3{}, e0{}, e1{}, e2{}, e3{};
    int k = 0;
    for (; k + 32 <= taps; k += 32) {
        Lanes x0, x1, x2, x3, w0, w1, w2, w3, p0, p1, p2, p3;
        std::memcpy(&x0, window + k, sizeof x0);
        std::memcpy(&x1, window + k + 8, sizeof x1);
        std::memcpy(&x2, window + k + 16, sizeof x2);
        std::memcpy(&x3, window + k + 24, sizeof x3);
        std::memcpy(&w0, weights + k, sizeof w0);
        std::memcpy(&w1, weights + k + 8, sizeof w1);
        std::memcpy(&w2, weights + k + 16, sizeof w2);
        std::memcpy(&w3, weights + k + 24, sizeof w3);
        std::memcpy(&p0, previous + k, sizeof p0);
        std::memcpy(&p1, previous + k + 8, sizeof p1);
        std::memcpy(&p2, previous + k + 16, sizeof p2);
        std::memcpy(&p3, previous + k + 24, sizeof p3);
        w0 += step * p0;
        w1 += step * p1;
        w2 += step * p2;
        w3 += step * p3;
        std::memcpy(weights + k, &w0, sizeof w0);
        std::memcpy(weights + k + 8, &w1, sizeof w1);
        std::memcpy(weights + k + 16, &w2, sizeof w2);
        std::memcpy(weights + k + 24, &w3, sizeof w3);
        d0 += x0 * w0;
        d1 += x1 * w1;
        d2 += x2 * w2;
        d3 += x3 * w3;
        e0 += x0 * x0;
        e1 += x1 * x1;
        e2 += x2 * x2;
        e3 += x3 * x3;
    }
    const Lanes dSum = (d0 + d1) + (d2 + d3), eSum = (e0 + e1) + (e2 + e3);
    float d = 0, e = 0;
    for (int j = 0; j < 8; ++j) {
        d += dSum[j];
        e += eSum[j];
    }
    for (; k < taps; ++k) {
        weights[k] += step * previous[k];
        d += window[k] * weights[k];
        e += window[k] * window[k];
    }
    dot = d;
    energy = e;
}
#endif
}  // namespace

ECHO_FILTER_CLONES
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output,
                   float* estimate, std::size_t n) {
    const int taps = s.taps;
    float* __restrict weights = s.weights;
    float* history = s.history;
    const int ring = taps + 1;
    // A sample's weight update is applied in the next sample's pass over the filter, so the weights
    // are read and written once per sample. The ring is one longer than the filter, so the previous
    // window is still intact, one element before the current one.
    float pendingStep = 0;
    const float* window = history + s.cursor + 1;
    for (std::size_t i = 0; i < n; ++i) {
        const float m = microphone[i];
        const float x = reference[i];
        history[s.cursor] = x;
        history[s.cursor + ring] = x;
        s.cursor = s.cursor + 1 == ring ? 0 : s.cursor + 1;
        window = history + s.cursor + 1;

        float dot = 0, energy = 0;
        updateDotAndEnergy(weights, window - 1, pendingStep, window, taps, dot, energy);
        pendingStep = 0;
        const float err = m - dot;
        output[i] = err;
        estimate[i] = dot;

        s.microphonePower += (m * m - s.microphonePower) * powerSmoothing;
        s.referencePower += (x * x - s.referencePower) * powerSmoothing;
        s.errorPower += (err * err - s.errorPower) * powerSmoothing;

        const bool active = s.farEndFloor < s.referencePower;
        if (active && (!s.converged || s.errorPower < s.microphonePower * nearEndRatio)) {
            pendingStep = err * s.mu / (energy + s.regularisation);
        }
        if (active) {
            const double m2 = double(m) * m;
            const double e2 = double(err) * err;
            s.echoEnergy += m2;
            s.residualEnergy += e2;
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
    if (pendingStep != 0)
        for (int k = 0; k < taps; ++k) weights[k] += pendingStep * window[k];
}

}  // namespace LorvanAudio::ECHO_FILTER_NAMESPACE
