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
// Double talk: the foreground's error sixteen times above what it usually leaves of the echo plus the
// error's noise floor, on 4 ms powers, so it is caught within milliseconds of the local talker's
// onset; held 50 ms after the last such sample. What it usually leaves is a low percentile of its error
// against its own echo estimate, taken where the estimate stands well above the noise: the share falls
// 12 dB a second while below it and rises 2 dB a second while above, so it sits where the share is
// lower only one time in seven, and a talker even 6 dB below the echo lifts the error far above it.
// The estimate, not the microphone, is the yardstick: the local talker raises the microphone as much
// as the error, so against it a loud talker would look like echo left over. Once a spell of double
// talk has lasted 300 ms the share rises only 0.5 dB a second, so a long spell does not teach the
// detector that his voice is usual (the brief alarms a long reverberation raises on the far end's
// speech alone still let it rise at the full rate).
// Double talk does not stop the background: it keeps the background from the foreground, and a spell
// longer than a syllable's onset puts the background back, while a false alarm on the far end's speech
// costs nothing of what the background learnt meanwhile. Where the room lets the filter remove only a
// little (a long reverberation, a clipping loudspeaker), a local talker stands little above what it
// leaves and the detector misses much of him: there the background's step shrinks too, by how far its
// own error stands above what it usually leaves of its own estimate, so his voice bends it little.
// Until the filter first converges and then either removes 20 dB or has had 3 s more, the detector
// stays off and the output comes from the adapting filter itself: there is nothing to protect yet, and
// a foreground trailing it by a few 10 ms blocks gives away much of what it has just learnt.
constexpr float fastSmoothing = 1.0f / 64;
constexpr float doubleTalkExcess = 16.0f;
constexpr int doubleTalkHoldSamples = 800;
constexpr int longSpellSamples = 1600;       // 100 ms
constexpr float floorRise = 1.0000866f;      // ×4 over 16,000 samples
constexpr float shareRise = 1.0000288f;      // ×1.58 (2 dB) over 16,000 samples
constexpr float shareFall = 0.99982732f;     // ÷15.8 (12 dB) over 16,000 samples
constexpr float heldShareRise = 1.0000072f;  // ×1.12 (0.5 dB) over 16,000 samples
constexpr float lowestShare = 1e-6f;
// The foreground takes over once the filter removes 20 dB, or 3 s after it first
// converged, in a room that never lets it remove that much.
constexpr float trustedShare = 0.01f;
constexpr int settleSamples = 48000;
constexpr float clearEcho = 100.0f;  // microphone 20 dB above the error's noise floor
// Where the background usually leaves more than a thousandth of the echo's power, its step is held
// down; it learns at its full step while its error stays within 6 dB of what it usually leaves.
constexpr float heldShare = 0.001f;
constexpr float stepLeeway = 4.0f;
constexpr int realSpellSamples = 4800;  // 300 ms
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
        const bool following = !s.settled;
        const float backgroundErr = m - backgroundDot;
        const float err = following ? backgroundErr : m - foregroundDot;
        output[i] = err;
        estimate[i] = following ? backgroundDot : foregroundDot;

        s.microphonePower += (m * m - s.microphonePower) * powerSmoothing;
        s.referencePower += (x * x - s.referencePower) * powerSmoothing;
        s.errorPower += (err * err - s.errorPower) * powerSmoothing;
        s.fastErrorPower += (err * err - s.fastErrorPower) * fastSmoothing;
        s.fastBackgroundErrorPower += (backgroundErr * backgroundErr - s.fastBackgroundErrorPower) * fastSmoothing;
        s.fastEstimatePower += (estimate[i] * estimate[i] - s.fastEstimatePower) * fastSmoothing;
        s.fastBackgroundEstimatePower +=
            (backgroundDot * backgroundDot - s.fastBackgroundEstimatePower) * fastSmoothing;

        const bool active = s.farEndFloor < s.referencePower;
        // The floor follows the error down at once but rises only outside double talk: a local talker
        // who speaks for seconds would otherwise become the floor within two, and the detector, measuring
        // against it, would stop seeing him and let his voice into the foreground.
        if (s.doubleTalkHold == 0 || s.fastErrorPower < s.errorNoiseFloor)
            s.errorNoiseFloor = std::min(s.fastErrorPower, s.errorNoiseFloor * floorRise);
        if (active) {
            const float rise = s.doubleTalkHold > 0 && s.spellSamples > realSpellSamples ? heldShareRise : shareRise;
            if (s.fastEstimatePower > clearEcho * s.errorNoiseFloor) {
                const float share = s.fastErrorPower / s.fastEstimatePower;
                s.usualErrorShare =
                    std::max(lowestShare, s.usualErrorShare * (share > s.usualErrorShare ? rise : shareFall));
            }
            if (s.fastBackgroundEstimatePower > clearEcho * s.errorNoiseFloor) {
                const float own = s.fastBackgroundErrorPower / s.fastBackgroundEstimatePower;
                s.usualBackgroundShare =
                    std::max(lowestShare, s.usualBackgroundShare * (own > s.usualBackgroundShare ? rise : shareFall));
            }
            const float expected = s.usualErrorShare * s.fastEstimatePower + s.errorNoiseFloor;
            if (s.settled && s.fastErrorPower > doubleTalkExcess * expected) s.doubleTalkHold = doubleTalkHoldSamples;
        }
        const bool doubleTalk = s.doubleTalkHold > 0;
        if (s.doubleTalkHold > 0) --s.doubleTalkHold;
        if (doubleTalk) {
            s.doubleTalkInBlock = true;
            ++s.spellSamples;
        }
        if (active) {
            // Where the background usually leaves much of the echo, its step shrinks with the square of
            // how far its error stands above that: a local talker's voice in the error is no echo to learn from.
            float scale = 1;
            if (s.settled && s.usualBackgroundShare > heldShare) {
                const float expectedLeft =
                    stepLeeway * (s.usualBackgroundShare * s.fastBackgroundEstimatePower + s.errorNoiseFloor);
                if (s.fastBackgroundErrorPower > expectedLeft) {
                    const float below = expectedLeft / s.fastBackgroundErrorPower;
                    scale = below * below;
                }
            }
            pendingStep = backgroundErr * s.mu * scale / (energy + s.regularisation);
            const double m2 = double(m) * m;
            const double e2 = double(err) * err;
            s.echoEnergy += m2;
            s.residualEnergy += e2;
            if (!s.converged) {
                if (s.errorPower < 0.25f * s.microphonePower) s.converged = true;
                s.lost = 0;
            } else if (s.errorPower > 0.9f * s.microphonePower) {
                if (++s.lost > lostLimit) {
                    // A filter that removes nothing for 2 s models no echo path worth guarding.
                    s.converged = false;
                    s.settled = false;
                    s.convergedSamples = 0;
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
            if (following && s.converged &&
                (s.usualErrorShare < trustedShare || (s.convergedSamples += compareBlock) >= settleSamples))
                s.settled = true;
            // Where the detector guards alone, the block that ends a real spell never hands the
            // background over: a tail of the talker's voice too quiet to detect can make a bent one look better.
            const bool guardedSpellEnded =
                s.doubleTalkInLastBlock && s.spellSamples > realSpellSamples && s.usualBackgroundShare <= heldShare;
            const bool better =
                following || (!s.doubleTalkInBlock && !guardedSpellEnded && s.backgroundBlock < s.foregroundBlock &&
                              s.backgroundSmoothed < copyWhenBelow * s.foregroundSmoothed);
            const bool spellEnded = s.doubleTalkInLastBlock && !s.doubleTalkInBlock;
            const bool bent =
                spellEnded && (s.spellSamples > longSpellSamples || s.backgroundSmoothed > s.foregroundSmoothed);
            s.doubleTalkInLastBlock = s.doubleTalkInBlock;
            s.doubleTalkInBlock = false;
            if (spellEnded) s.spellSamples = 0;
            if (better) {
                applyPending();
                std::memcpy(foreground, background, sizeof(float) * std::size_t(taps));
                s.foregroundSmoothed = s.backgroundSmoothed;
                ++s.foregroundUpdates;
            } else if (bent || s.backgroundSmoothed > revertWhenAbove * s.foregroundSmoothed) {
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
