#include "audio/Echo/EchoFilterKernel.h"

#include <algorithm>
#include <cstring>

// The benchmark compiles this file a second time as a plain scalar build under another namespace.
#ifndef ECHO_FILTER_NAMESPACE
#define ECHO_FILTER_NAMESPACE vectorised
#endif

// Not under the sanitizers: the clones' resolver runs while the program is relocated, before their run
// time is up.
#if defined(__x86_64__) && !defined(ECHO_FILTER_SCALAR) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
// One build for machines with AVX2 and FMA, chosen at load time; the default build stays SSE2.
#define ECHO_FILTER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ECHO_FILTER_CLONES
#endif

namespace LorvanAudio::ECHO_FILTER_NAMESPACE {

namespace {
constexpr float powerSmoothing = 0.003125f;
constexpr int lostLimit = 32000;
// Double talk: once the foreground removes at least 15 dB, its error sixteen times above what it
// leaves of the echo (its lowest error share of the microphone seen lately, taken where the echo
// stands well above the noise) plus the error's noise floor, on 4 ms powers, so adaptation stops
// within milliseconds of the local talker's onset; held 50 ms after the last such sample. While the
// filter converges the detector stays off: its residual then varies too much with what the far end
// says, and the protected foreground keeps what the background gets wrong out of the output. Both
// floors rise 6 dB a second, so an echo path that really changed stops looking like double talk
// after a few seconds.
constexpr float fastSmoothing = 1.0f / 64;
constexpr float trustedShare = 0.03f;
constexpr float doubleTalkExcess = 16.0f;
constexpr int doubleTalkHoldSamples = 800;
constexpr float floorRise = 1.0000866f;  // ×4 over 16,000 samples
constexpr float lowestShare = 1e-6f;
constexpr float clearEcho = 100.0f;  // microphone 20 dB above the error's noise floor
// The filters are compared over 10 ms blocks, with sums smoothed over about 30 ms.
constexpr int compareBlock = 160;
constexpr double compareSmoothing = 0.7;
constexpr double copyWhenBelow = 0.9;    // background error below 90 % of the foreground's
constexpr double revertWhenAbove = 4.0;  // background error 6 dB above the foreground's
#if defined(ECHO_FILTER_SCALAR)
// One pass over the filters per sample: the previous sample's background update (when step is not
// 0), then Σ window·background, Σ window·foreground and Σ window², written plainly.
inline void updateAndDot(float* background, const float* foreground, const float* previous, float step,
                         const float* window, int taps, float& backgroundDot, float& foregroundDot, float& energy) {
    for (int k = 0; k < taps; ++k) {
        background[k] += step * previous[k];
        backgroundDot += window[k] * background[k];
        foregroundDot += window[k] * foreground[k];
        energy += window[k] * window[k];
    }
}
#else
// Eight floats: one AVX register, or two SSE ones in the default build.
typedef float Lanes __attribute__((vector_size(32)));

#define LOAD_LANES(p)                               \
    ({                                              \
        Lanes loaded_;                              \
        std::memcpy(&loaded_, (p), sizeof loaded_); \
        loaded_;                                    \
    })

// The same pass with two independent partial sums per reduction, so the adds overlap instead of
// waiting on one another.
__attribute__((always_inline)) inline void updateAndDot(float* background, const float* foreground,
                                                        const float* previous, float step, const float* window,
                                                        int taps, float& backgroundDot, float& foregroundDot,
                                                        float& energy) {
    Lanes b0{}, b1{}, f0{}, f1{}, e0{}, e1{};
    int k = 0;
    for (; k + 16 <= taps; k += 16) {
        const Lanes x0 = LOAD_LANES(window + k), x1 = LOAD_LANES(window + k + 8);
        Lanes w0 = LOAD_LANES(background + k), w1 = LOAD_LANES(background + k + 8);
        w0 += step * LOAD_LANES(previous + k);
        w1 += step * LOAD_LANES(previous + k + 8);
        std::memcpy(background + k, &w0, sizeof w0);
        std::memcpy(background + k + 8, &w1, sizeof w1);
        b0 += x0 * w0;
        b1 += x1 * w1;
        f0 += x0 * LOAD_LANES(foreground + k);
        f1 += x1 * LOAD_LANES(foreground + k + 8);
        e0 += x0 * x0;
        e1 += x1 * x1;
    }
    const Lanes bSum = b0 + b1, fSum = f0 + f1, eSum = e0 + e1;
    float b = 0, f = 0, e = 0;
    for (int j = 0; j < 8; ++j) {
        b += bSum[j];
        f += fSum[j];
        e += eSum[j];
    }
    for (; k < taps; ++k) {
        background[k] += step * previous[k];
        b += window[k] * background[k];
        f += window[k] * foreground[k];
        e += window[k] * window[k];
    }
    backgroundDot = b;
    foregroundDot = f;
    energy = e;
}
#endif
}  // namespace

ECHO_FILTER_CLONES
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output, float* estimate,
                   std::size_t n) {
    const int taps = s.taps;
    float* __restrict background = s.background;
    float* __restrict foreground = s.weights;
    float* history = s.history;
    const int ring = taps + 1;
    // A sample's background update is applied in the next sample's pass over the filters, so the
    // weights are read and written once per sample. The ring is one longer than the filter, so the
    // previous window is still intact, one element before the current one.
    float pendingStep = 0;
    const float* window = history + s.cursor + 1;
    auto applyPending = [&] {
        if (pendingStep != 0)
            for (int k = 0; k < taps; ++k) background[k] += pendingStep * window[k];
        pendingStep = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float m = microphone[i];
        const float x = reference[i];
        history[s.cursor] = x;
        history[s.cursor + ring] = x;
        s.cursor = s.cursor + 1 == ring ? 0 : s.cursor + 1;
        window = history + s.cursor + 1;

        float backgroundDot = 0, foregroundDot = 0, energy = 0;
        updateAndDot(background, foreground, window - 1, pendingStep, window, taps, backgroundDot, foregroundDot,
                     energy);
        pendingStep = 0;
        const float err = m - foregroundDot;
        const float backgroundErr = m - backgroundDot;
        output[i] = err;
        estimate[i] = foregroundDot;

        s.microphonePower += (m * m - s.microphonePower) * powerSmoothing;
        s.referencePower += (x * x - s.referencePower) * powerSmoothing;
        s.errorPower += (err * err - s.errorPower) * powerSmoothing;
        s.fastMicrophonePower += (m * m - s.fastMicrophonePower) * fastSmoothing;
        s.fastErrorPower += (err * err - s.fastErrorPower) * fastSmoothing;

        const bool active = s.farEndFloor < s.referencePower;
        s.errorNoiseFloor = std::min(s.fastErrorPower, s.errorNoiseFloor * floorRise);
        if (active) {
            if (s.fastMicrophonePower > clearEcho * s.errorNoiseFloor) {
                const float share = s.fastErrorPower / s.fastMicrophonePower;
                s.errorShareFloor = std::max(lowestShare, std::min(share, s.errorShareFloor * floorRise));
            }
            const float expected = s.errorShareFloor * s.fastMicrophonePower + s.errorNoiseFloor;
            if (s.errorShareFloor < trustedShare && s.fastErrorPower > doubleTalkExcess * expected)
                s.doubleTalkHold = doubleTalkHoldSamples;
        }
        const bool doubleTalk = s.doubleTalkHold > 0;
        if (s.doubleTalkHold > 0) --s.doubleTalkHold;
        if (active && !doubleTalk) pendingStep = backgroundErr * s.mu / (energy + s.regularisation);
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
            s.foregroundBlock += e2;
            s.backgroundBlock += double(backgroundErr) * backgroundErr;
            if (doubleTalk) ++s.doubleTalkSamples;
        }
        ++s.blockSamples;

        if (++s.compareSamples == compareBlock) {
            s.compareSamples = 0;
            s.foregroundSmoothed = compareSmoothing * s.foregroundSmoothed + s.foregroundBlock;
            s.backgroundSmoothed = compareSmoothing * s.backgroundSmoothed + s.backgroundBlock;
            const bool better =
                s.backgroundBlock < s.foregroundBlock && s.backgroundSmoothed < copyWhenBelow * s.foregroundSmoothed;
            if (better) {
                applyPending();
                std::memcpy(foreground, background, sizeof(float) * std::size_t(taps));
                s.foregroundSmoothed = s.backgroundSmoothed;
                ++s.foregroundUpdates;
            } else if (s.backgroundSmoothed > revertWhenAbove * s.foregroundSmoothed) {
                pendingStep = 0;
                std::memcpy(background, foreground, sizeof(float) * std::size_t(taps));
                s.backgroundSmoothed = s.foregroundSmoothed;
            }
            s.foregroundBlock = s.backgroundBlock = 0;
        }
    }
    applyPending();
}

}  // namespace LorvanAudio::ECHO_FILTER_NAMESPACE
