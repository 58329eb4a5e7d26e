#include "audio/Echo/EchoFilterKernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/dsp/RealFFT.h"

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
// A broken sample holds the filter for the 20 ms from it (the live canceller's block); the microphone
// holds it once it has given more exact zeros in a row than even a quiet 16-bit room ever does, and while
// it is muted (EchoSettings::mutedBelowRoom).
constexpr int brokenHoldSamples = 320;
constexpr int silentRun = 16;
constexpr int roomSecond = 16000;
constexpr std::size_t roomSecondsJudged = 10;
// A mute has fallen to its floor 100 ms after it began; from there a rise of 20 dB is no mute's.
constexpr int muteFallSamples = 1600;
constexpr float mutedRise = 100.0f;
// The error's noise floor never falls 60 dB under the far end's speaking level, nor to nothing; the
// microphone's own floor rises 1 dB over 16,000 samples.
constexpr float lowestFloorShare = 1e-6f;
constexpr float lowestFloor = 1e-30f;
constexpr float microphoneFloorRise = 1.0000144f;
// Double talk: the foreground's error far above what it usually leaves of the echo plus the error's
// noise floor, on 4 ms powers, held a while after the last such sample (EchoSettings gives how far and
// how long). What it usually leaves is a low percentile of its error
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
// Complex products over packed spectra (value 0 holds DC and Nyquist, both real): c += a × b, or
// c += conjugate(a) × b.
template <bool conjugate>
inline void multiplyAdd(const float* __restrict ar, const float* __restrict ai, const float* __restrict br,
                        const float* __restrict bi, float* __restrict cr, float* __restrict ci, int n) {
    const float dc = cr[0] + ar[0] * br[0], nyquist = ci[0] + ai[0] * bi[0];
    for (int k = 0; k < n; ++k) {
        const float aj = conjugate ? -ai[k] : ai[k];
        cr[k] += ar[k] * br[k] - aj * bi[k];
        ci[k] += ar[k] * bi[k] + aj * br[k];
    }
    cr[0] = dc;
    ci[0] = nyquist;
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
#define STORE_LANES(p, v)                           \
    do {                                            \
        const Lanes stored_ = (v);                  \
        std::memcpy((p), &stored_, sizeof stored_); \
    } while (0)

// The same products eight bins at a time (the block is a multiple of eight).
template <bool conjugate>
__attribute__((always_inline)) inline void multiplyAdd(const float* __restrict ar, const float* __restrict ai,
                                                       const float* __restrict br, const float* __restrict bi,
                                                       float* __restrict cr, float* __restrict ci, int n) {
    const float dc = cr[0] + ar[0] * br[0], nyquist = ci[0] + ai[0] * bi[0];
    for (int k = 0; k < n; k += 8) {
        const Lanes a = LOAD_LANES(ar + k), c = LOAD_LANES(br + k), cj = LOAD_LANES(bi + k);
        const Lanes aj = conjugate ? -LOAD_LANES(ai + k) : LOAD_LANES(ai + k);
        STORE_LANES(cr + k, LOAD_LANES(cr + k) + a * c - aj * cj);
        STORE_LANES(ci + k, LOAD_LANES(ci + k) + a * cj + aj * c);
    }
    cr[0] = dc;
    ci[0] = nyquist;
}
#endif

inline int slotBack(const EchoFilterState& s, int back) {
    const int slot = s.newest - back;
    return slot < 0 ? slot + s.partitions : slot;
}

// Partition 0's time-domain taps from its spectrum, reversed so the per-sample sum runs forward.
inline void makeHead(EchoFilterState& s, const float* re, const float* im, float* head) {
    const int b = s.block;
    float* time = s.scratch;
    s.fft->inverse(re, im, time);
    const float scale = 1.0f / float(4 * b);  // the packed forward doubles, the inverse sums 2b terms
    for (int k = 0; k < b; ++k) head[b - 1 - k] = time[k] * scale;
}

// The contribution of partitions 1 … P-1 to the block that starts after the newest reference block.
inline void finishTail(EchoFilterState& s, const float* accRe, const float* accIm, float* tail) {
    const int b = s.block;
    float* time = s.scratch;
    s.fft->inverse(accRe, accIm, time);
    const float scale = 1.0f / float(8 * b);  // both factors doubled, the inverse sums 2b terms
    for (int t = 0; t < b; ++t) tail[t] = time[b + t] * scale;
}

inline void makeTail(EchoFilterState& s, const float* re, const float* im, float* tail) {
    const int b = s.block;
    float* accRe = s.scratch + 2 * b;
    float* accIm = accRe + b;
    std::fill(accRe, accRe + 2 * b, 0.0f);
    for (int p = 1; p < s.partitions; ++p) {
        const int slot = slotBack(s, p - 1);
        multiplyAdd<false>(re + std::size_t(p) * b, im + std::size_t(p) * b, s.spectraRe + std::size_t(slot) * b,
                           s.spectraIm + std::size_t(slot) * b, accRe, accIm, b);
    }
    finishTail(s, accRe, accIm, tail);
}

// Both filters' tails in one pass over the reference spectra.
__attribute__((always_inline)) inline void makeTails(EchoFilterState& s) {
    const int b = s.block;
    float* backgroundRe = s.scratch + 2 * b;
    float* backgroundIm = backgroundRe + b;
    float* foregroundRe = backgroundIm + b;
    float* foregroundIm = foregroundRe + b;
    std::fill(backgroundRe, backgroundRe + 4 * b, 0.0f);
    for (int p = 1; p < s.partitions; ++p) {
        const int slot = slotBack(s, p - 1);
        const float* xr = s.spectraRe + std::size_t(slot) * b;
        const float* xi = s.spectraIm + std::size_t(slot) * b;
        multiplyAdd<false>(s.backgroundRe + std::size_t(p) * b, s.backgroundIm + std::size_t(p) * b, xr, xi,
                           backgroundRe, backgroundIm, b);
        multiplyAdd<false>(s.foregroundRe + std::size_t(p) * b, s.foregroundIm + std::size_t(p) * b, xr, xi,
                           foregroundRe, foregroundIm, b);
    }
    finishTail(s, backgroundRe, backgroundIm, s.backgroundTail);
    finishTail(s, foregroundRe, foregroundIm, s.foregroundTail);
}

inline void copyFilter(EchoFilterState& s, bool toForeground) {
    const std::size_t spectrum = sizeof(float) * std::size_t(s.partitions) * std::size_t(s.block);
    const std::size_t one = sizeof(float) * std::size_t(s.block);
    float* const foreground[] = {s.foregroundRe, s.foregroundIm, s.foregroundHead, s.foregroundTail};
    float* const background[] = {s.backgroundRe, s.backgroundIm, s.backgroundHead, s.backgroundTail};
    for (int k = 0; k < 4; ++k)
        std::memcpy(toForeground ? foreground[k] : background[k], toForeground ? background[k] : foreground[k],
                    k < 2 ? spectrum : one);
}

// Closes a block: the newest reference spectrum and its per-bin power, the background's gradient from
// the block's scaled error, and both filters' tails for the next block.
__attribute__((always_inline)) inline void endBlock(EchoFilterState& s) {
    const int b = s.block, n = 2 * b, parts = s.partitions;
    s.newest = s.newest + 1 == parts ? 0 : s.newest + 1;
    float* xr = s.spectraRe + std::size_t(s.newest) * b;
    float* xi = s.spectraIm + std::size_t(s.newest) * b;
    std::memcpy(s.leaving, xr, sizeof(float) * std::size_t(b));
    std::memcpy(s.leaving + b, xi, sizeof(float) * std::size_t(b));
    s.fft->forward(s.frame, xr, xi);
    std::memmove(s.frame, s.frame + b, sizeof(float) * std::size_t(b));
    // Each bin's power summed over the spectra the filter spans: the frequency-domain counterpart of
    // the window's energy in the time-domain update, so a loud onset can never take too large a step.
    // Kept as a running sum, made afresh once per turn of the ring so rounding cannot pile up.
    if (s.newest == 0) {
        std::fill(s.binPower, s.binPower + b + 1, 0.0f);
        for (int p = 0; p < parts; ++p) {
            const float* pr = s.spectraRe + std::size_t(p) * b;
            const float* pi = s.spectraIm + std::size_t(p) * b;
            for (int k = 1; k < b; ++k) s.binPower[k] += pr[k] * pr[k] + pi[k] * pi[k];
            s.binPower[0] += pr[0] * pr[0];
            s.binPower[b] += pi[0] * pi[0];
        }
    } else {
        const float* gr = s.leaving;
        const float* gi = s.leaving + b;
        for (int k = 1; k < b; ++k)
            s.binPower[k] =
                std::max(0.0f, s.binPower[k] + xr[k] * xr[k] + xi[k] * xi[k] - gr[k] * gr[k] - gi[k] * gi[k]);
        s.binPower[0] = std::max(0.0f, s.binPower[0] + xr[0] * xr[0] - gr[0] * gr[0]);
        s.binPower[b] = std::max(0.0f, s.binPower[b] + xi[0] * xi[0] - gi[0] * gi[0]);
    }
    bool adapt = false;
    for (int t = 0; t < b && !adapt; ++t) adapt = s.errors[t] != 0;
    if (adapt) {
        float* time = s.scratch;
        float* er = s.scratch + n;
        float* ei = er + b;
        std::fill(time, time + b, 0.0f);
        std::memcpy(time + b, s.errors, sizeof(float) * std::size_t(b));
        s.fft->forward(time, er, ei);
        // Normalised per bin: each spectrum spans two blocks, so the summed power counts every sample
        // twice, and the step doubles to match the time-domain update's on white noise. The floor is that
        // sum for white noise at the regularisation's share of the far end's speaking level, and at least
        // at the microphone's noise floor: a far end that only plays faint line noise, far quieter than
        // the room, would otherwise learn the room's noise as its echo.
        const float floor =
            std::max(s.regularisation * s.farEnd.level, s.microphoneFloor) * float(4 * n) * float(parts) +
            std::numeric_limits<float>::min();
        // The update is added to the packed spectra as it stands, and their round trip scales by 2n:
        // the step carries that factor too.
        const float step = 4 * s.mu;
        for (int k = 1; k < b; ++k) {
            const float g = step / (s.binPower[k] + floor);
            er[k] *= g;
            ei[k] *= g;
        }
        er[0] *= step / (s.binPower[0] + floor);
        ei[0] *= step / (s.binPower[b] + floor);
        // The constraint (each partition's response cut to its own taps, taking away what the circular
        // products spread past them) costs two transforms per partition. It is applied to the weights
        // themselves, so what a partition gathered since its last turn goes too: to partition 0, whose
        // taps run in time, to a last partition cut short, and to `constrainedPerBlock` others in turn.
        const int lastKept = s.taps - (parts - 1) * b;
        const int first = s.constrained;
        const int count = std::min(parts - 1, s.constrainedPerBlock);
        if (parts > 1) s.constrained = (s.constrained + count) % (parts - 1);
        for (int p = 0; p < parts; ++p) {
            const int slot = slotBack(s, p);
            const int keep = p == parts - 1 ? lastKept : b;
            float* wr = s.backgroundRe + std::size_t(p) * b;
            float* wi = s.backgroundIm + std::size_t(p) * b;
            multiplyAdd<true>(s.spectraRe + std::size_t(slot) * b, s.spectraIm + std::size_t(slot) * b, er, ei, wr,
                              wi, b);
            const int turn = (p - 1 - first + 2 * parts) % (parts - 1 > 0 ? parts - 1 : 1);
            if (p == 0 || keep < b || turn < count) {
                s.fft->inverse(wr, wi, time);
                std::fill(time + keep, time + n, 0.0f);
                const float scale = 1.0f / float(2 * n);  // the round trip doubles and sums n terms
                for (int k = 0; k < keep; ++k) time[k] *= scale;
                s.fft->forward(time, wr, wi);
            }
        }
        makeHead(s, s.backgroundRe, s.backgroundIm, s.backgroundHead);
        std::fill(s.errors, s.errors + b, 0.0f);
    }
    makeTails(s);
}

#if defined(ECHO_FILTER_SCALAR)
inline void dots(const float* backgroundHead, const float* foregroundHead, const float* window, int n,
                 float& backgroundDot, float& foregroundDot) {
    float b = 0, f = 0;
    for (int k = 0; k < n; ++k) {
        b += window[k] * backgroundHead[k];
        f += window[k] * foregroundHead[k];
    }
    backgroundDot = b;
    foregroundDot = f;
}
#else
// Both partition-0 sums with two partial sums each, so the adds overlap instead of waiting on one another.
__attribute__((always_inline)) inline void dots(const float* backgroundHead, const float* foregroundHead,
                                                const float* window, int n, float& backgroundDot,
                                                float& foregroundDot) {
    Lanes b0{}, b1{}, f0{}, f1{};
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const Lanes x0 = LOAD_LANES(window + k), x1 = LOAD_LANES(window + k + 8);
        b0 += x0 * LOAD_LANES(backgroundHead + k);
        b1 += x1 * LOAD_LANES(backgroundHead + k + 8);
        f0 += x0 * LOAD_LANES(foregroundHead + k);
        f1 += x1 * LOAD_LANES(foregroundHead + k + 8);
    }
    const Lanes bSum = b0 + b1, fSum = f0 + f1;
    float b = 0, f = 0;
    for (int j = 0; j < 8; ++j) {
        b += bSum[j];
        f += fSum[j];
    }
    for (; k < n; ++k) {
        b += window[k] * backgroundHead[k];
        f += window[k] * foregroundHead[k];
    }
    backgroundDot = b;
    foregroundDot = f;
}
#endif
// Keeps the second that ends as a measure of the room, and takes the room's floor from the seconds kept.
__attribute__((noinline)) void closeRoomSecond(EchoFilterState& s) {
    if (s.roomHeard) {
        s.roomQuietest[std::size_t(s.roomNext)] = s.secondQuietest;
        s.roomNext = s.roomNext + 1 == int(s.roomQuietest.size()) ? 0 : s.roomNext + 1;
        // The tenth-quietest second of every ten measured, once ten are: a call's first seconds may hold no
        // pause, and a mute that began while the far end was silent, and so went unseen, does not become the
        // room before the far end talks into it. Seconds not yet measured hold 0.
        std::array<float, std::tuple_size_v<decltype(s.roomQuietest)>> measured;
        std::size_t count = 0;
        for (float q : s.roomQuietest)
            if (q > 0) measured[count++] = q;
        if (count >= roomSecondsJudged) {
            const auto at = measured.begin() + long(count / roomSecondsJudged);
            std::nth_element(measured.begin(), at, measured.begin() + long(count));
            s.roomFloor = *at;
        }
    }
    // The first second holds the power's rise from nothing: no measure of the room.
    s.roomHeard = true;
    s.secondQuietest = 1;
    s.secondSamples = 0;
}

// The room as no longer known: none judged until ten seconds of it have been measured again.
__attribute__((noinline)) void forgetRoom(EchoFilterState& s) {
    s.roomQuietest.fill(0.0f);
    s.roomFloor = 0;
    s.secondQuietest = 1;
    s.secondSamples = 0;
}

// The detector's judgement of one sample and the background's error to learn from: the powers, the
// error's noise floor, what the filters usually leave, double talk, and the convergence bookkeeping.
__attribute__((always_inline)) inline void judgeAndLearn(EchoFilterState& s, int t, float m, float err, float estimated,
                                                         float backgroundDot, bool active) {
    const float backgroundErr = m - backgroundDot;
    s.microphonePower += (m * m - s.microphonePower) * powerSmoothing;
    s.microphoneFloor = std::min(s.microphonePower, s.microphoneFloor * microphoneFloorRise);
    s.secondQuietest = std::min(s.secondQuietest, s.microphonePower);
    if (++s.secondSamples == roomSecond) closeRoomSecond(s);
    s.errorPower += (err * err - s.errorPower) * powerSmoothing;
    s.fastErrorPower += (err * err - s.fastErrorPower) * fastSmoothing;
    s.fastBackgroundErrorPower += (backgroundErr * backgroundErr - s.fastBackgroundErrorPower) * fastSmoothing;
    s.fastEstimatePower += (estimated * estimated - s.fastEstimatePower) * fastSmoothing;
    s.fastBackgroundEstimatePower += (backgroundDot * backgroundDot - s.fastBackgroundEstimatePower) * fastSmoothing;

    // The floor follows the error down at once but rises only outside double talk: a local talker
    // who speaks for seconds would otherwise become the floor within two, and the detector, measuring
    // against it, would stop seeing him and let his voice into the foreground.
    // It never falls 60 dB under the far end's speaking level, nor to nothing: a floor on a denormal
    // could no longer rise by multiplying.
    if (s.doubleTalkHold == 0 || s.fastErrorPower < s.errorNoiseFloor)
        s.errorNoiseFloor = std::max({std::min(s.fastErrorPower, s.errorNoiseFloor * floorRise),
                                      s.farEnd.level * lowestFloorShare, lowestFloor});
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
        if (s.settled && s.fastErrorPower > s.doubleTalkExcess * expected) s.doubleTalkHold = s.doubleTalkHoldSamples;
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
        s.errors[t] = backgroundErr * scale;
        const double m2 = double(m) * m;
        const double e2 = double(err) * err;
        s.echoEnergy += m2;
        s.residualEnergy += e2;
        if (!s.converged) {
            if (s.errorPower < 0.25f * s.microphonePower) s.converged = true;
            s.lost = 0;
        } else if (s.errorPower > 0.9f * s.microphonePower) {
            if (++s.lost > lostLimit) {
                // A filter that removes nothing for 2 s models no echo path worth guarding. What it used to
                // leave of the echo says nothing of the path it learns next: judged by it, a filter that
                // has learnt back only part of the path would take the echo it still leaves for a local
                // talker, and never be trusted with the rest.
                s.converged = false;
                s.settled = false;
                s.convergedSamples = 0;
                s.lost = 0;
                s.usualErrorShare = s.usualBackgroundShare = 1;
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
}

}  // namespace

ECHO_FILTER_CLONES
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output, float* estimate,
                   std::size_t n) {
    const int b = s.block;
    for (std::size_t i = 0; i < n; ++i) {
        float m = microphone[i];
        float x = reference[i];
        if (!std::isfinite(m) || !std::isfinite(x)) {
            s.brokenHold = brokenHoldSamples;
            if (!std::isfinite(m)) m = 0;
            if (!std::isfinite(x)) x = 0;
        }
        s.microphoneZeros = m == 0 ? s.microphoneZeros + 1 : 0;
        // (Never under a denormal: a minute of exact zeros would otherwise be a minute of slow arithmetic.)
        s.fastMicrophonePower =
            std::max(lowestFloor, s.fastMicrophonePower + (m * m - s.fastMicrophonePower) * fastSmoothing);
        // A mute begins where the microphone falls far under both the room it hears and the echo the filter,
        // once trusted, expects of the far end (a pause in speech takes the echo down with it; a loudspeaker
        // turned off leaves the room), and lasts while it stays far under the room as it was. A muted
        // microphone gives a steady noise; one that, once settled, rises 20 dB over its quietest still hears
        // the room, only quieter (its input turned down): no mute, and the room is measured afresh.
        if (!s.muted && s.settled && s.fastMicrophonePower < s.mutedBelowRoom * s.roomFloor &&
            s.fastMicrophonePower < s.mutedBelowRoom * s.fastEstimatePower) {
            s.muted = true;
            s.mutedRoom = s.roomFloor;
            s.mutedSamples = 0;
            s.mutedQuietest = 1;
            // The second the mute began in holds its fall: no measure of the room. And the background has
            // learnt from the fall, which is no echo path: it starts again from the foreground.
            s.secondQuietest = 1;
            s.secondSamples = 0;
            copyFilter(s, false);
            std::fill(s.errors, s.errors + b, 0.0f);
            s.backgroundSmoothed = s.foregroundSmoothed;
        } else if (s.muted && !(s.fastMicrophonePower < s.mutedBelowRoom * s.mutedRoom)) {
            s.muted = false;
        } else if (s.muted && s.microphoneZeros <= silentRun && ++s.mutedSamples > muteFallSamples) {
            s.mutedQuietest = std::min(s.mutedQuietest, s.fastMicrophonePower);
            if (s.fastMicrophonePower > mutedRise * s.mutedQuietest) {
                s.muted = false;
                forgetRoom(s);
            }
        }
        const int t = s.position;
        s.frame[b + t] = x;
        if (s.brokenHold > 0 || s.microphoneZeros > silentRun || s.muted) {
            // Held: the microphone passes, and nothing learns from a sample that holds nothing heard.
            if (s.brokenHold > 0) --s.brokenHold;
            output[i] = m;
            estimate[i] = 0;
            s.errors[t] = 0;
            ++s.blockSamples;
            s.heldInBlock = ++s.compareSamples < compareBlock;
            if (!s.heldInBlock) {
                // A comparison block held in part decides nothing.
                s.compareSamples = 0;
                s.foregroundBlock = s.backgroundBlock = 0;
            }
            if (++s.position == b) {
                s.position = 0;
                endBlock(s);
            }
            continue;
        }
        float backgroundDot = 0, foregroundDot = 0;
        dots(s.backgroundHead, s.foregroundHead, s.frame + t + 1, b, backgroundDot, foregroundDot);
        backgroundDot += s.backgroundTail[t];
        foregroundDot += s.foregroundTail[t];
        const bool following = !s.settled;
        estimate[i] = following ? backgroundDot : foregroundDot;
        const float err = m - estimate[i];
        output[i] = err;
        const bool active = s.farEnd.add(x, s.farEndActivity, s.farEndFloor);
        if (m == 0) {
            // An exact zero from the microphone may be a mute starting: it teaches the filter and its
            // detector nothing.
            s.errors[t] = 0;
        } else {
            judgeAndLearn(s, t, m, err, estimate[i], backgroundDot, active);
        }
        ++s.blockSamples;

        if (++s.compareSamples == compareBlock && s.heldInBlock) {
            s.compareSamples = 0;
            s.heldInBlock = false;
            s.foregroundBlock = s.backgroundBlock = 0;
        } else if (s.compareSamples == compareBlock) {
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
                copyFilter(s, true);
                s.foregroundSmoothed = s.backgroundSmoothed;
                ++s.foregroundUpdates;
            } else if (bent || s.backgroundSmoothed > revertWhenAbove * s.foregroundSmoothed) {
                // What the bent background erred by this block is no echo to learn from either.
                std::fill(s.errors, s.errors + t + 1, 0.0f);
                copyFilter(s, false);
                s.backgroundSmoothed = s.foregroundSmoothed;
            }
            s.foregroundBlock = s.backgroundBlock = 0;
        }
        if (++s.position == b) {
            s.position = 0;
            endBlock(s);
        }
    }
}

}  // namespace LorvanAudio::ECHO_FILTER_NAMESPACE

#if !defined(ECHO_FILTER_SCALAR)
namespace LorvanAudio {

EchoFilterMemory::EchoFilterMemory(int taps, int block)
    : taps_(taps), block_(block), partitions_((taps + block - 1) / block) {
    if (taps < 1 || block < 8 || block % 8 != 0)
        throw std::invalid_argument(
            "the echo filter needs at least one tap and partitions of a multiple of 8 taps, got " +
            std::to_string(taps) + " taps in partitions of " + std::to_string(block));
    fft_ = std::make_unique<platform::RealFFT>(std::size_t(2 * block));
    const std::size_t spectrum = std::size_t(partitions_) * std::size_t(block);
    for (auto* v : {&foregroundRe_, &foregroundIm_, &backgroundRe_, &backgroundIm_, &spectraRe_, &spectraIm_})
        v->assign(spectrum, 0.0f);
    for (auto* v : {&foregroundHead_, &backgroundHead_, &foregroundTail_, &backgroundTail_, &errors_})
        v->assign(std::size_t(block), 0.0f);
    frame_.assign(std::size_t(2 * block), 0.0f);
    binPower_.assign(std::size_t(block + 1), 0.0f);
    scratch_.assign(std::size_t(6 * block), 0.0f);  // 2 blocks in time, 4 of packed values
    leaving_.assign(std::size_t(2 * block), 0.0f);
}

EchoFilterMemory::~EchoFilterMemory() = default;

void EchoFilterMemory::wire(EchoFilterState& s) {
    s.taps = taps_;
    s.block = block_;
    s.partitions = partitions_;
    s.fft = fft_.get();
    s.foregroundRe = foregroundRe_.data();
    s.foregroundIm = foregroundIm_.data();
    s.backgroundRe = backgroundRe_.data();
    s.backgroundIm = backgroundIm_.data();
    s.foregroundHead = foregroundHead_.data();
    s.backgroundHead = backgroundHead_.data();
    s.foregroundTail = foregroundTail_.data();
    s.backgroundTail = backgroundTail_.data();
    s.spectraRe = spectraRe_.data();
    s.spectraIm = spectraIm_.data();
    s.frame = frame_.data();
    s.binPower = binPower_.data();
    s.errors = errors_.data();
    s.scratch = scratch_.data();
    s.leaving = leaving_.data();
}

void EchoFilterMemory::configure(EchoFilterState& s, const EchoSettings& settings) {
    s.constrainedPerBlock = settings.constrainedPerBlock;
    s.mu = settings.step;
    s.regularisation = settings.regularisation;
    s.farEndActivity = settings.farEndActivity;
    s.farEndFloor = settings.farEndFloor;
    s.doubleTalkExcess = settings.doubleTalkExcess;
    s.doubleTalkHoldSamples = settings.doubleTalkHoldSamples;
    s.mutedBelowRoom = settings.mutedBelowRoom;
}

std::vector<float> EchoFilterMemory::timeWeights(const EchoFilterState& s, bool background) {
    const int b = s.block;
    const float* re = background ? s.backgroundRe : s.foregroundRe;
    const float* im = background ? s.backgroundIm : s.foregroundIm;
    std::vector<float> weights(std::size_t(s.taps)), time(std::size_t(2 * b));
    const float scale = 1.0f / float(4 * b);
    for (int p = 0; p < s.partitions; ++p) {
        s.fft->inverse(re + std::size_t(p) * b, im + std::size_t(p) * b, time.data());
        for (int k = 0; k < b && p * b + k < s.taps; ++k)
            weights[std::size_t(p * b + k)] = time[std::size_t(k)] * scale;
    }
    return weights;
}

void EchoFilterMemory::setTimeWeights(EchoFilterState& s, bool background, const std::vector<float>& weights) {
    const int b = s.block;
    float* re = background ? s.backgroundRe : s.foregroundRe;
    float* im = background ? s.backgroundIm : s.foregroundIm;
    std::vector<float> time(std::size_t(2 * b));
    for (int p = 0; p < s.partitions; ++p) {
        std::fill(time.begin(), time.end(), 0.0f);
        for (int k = 0; k < b && p * b + k < s.taps; ++k) time[std::size_t(k)] = weights[std::size_t(p * b + k)];
        s.fft->forward(time.data(), re + std::size_t(p) * b, im + std::size_t(p) * b);
    }
    // Partition 0 from the taps themselves; the tail as the current block started (the block's own
    // samples lie in partition 0's reach).
    float* head = background ? s.backgroundHead : s.foregroundHead;
    for (int k = 0; k < b; ++k) head[b - 1 - k] = k < s.taps ? weights[std::size_t(k)] : 0.0f;
    ECHO_FILTER_NAMESPACE::makeTail(s, re, im, background ? s.backgroundTail : s.foregroundTail);
}

void EchoFilterMemory::clearReference(EchoFilterState& s) {
    const std::size_t spectrum = std::size_t(s.partitions) * std::size_t(s.block);
    std::fill(s.spectraRe, s.spectraRe + spectrum, 0.0f);
    std::fill(s.spectraIm, s.spectraIm + spectrum, 0.0f);
    std::fill(s.frame, s.frame + 2 * s.block, 0.0f);
    std::fill(s.foregroundTail, s.foregroundTail + s.block, 0.0f);
    std::fill(s.backgroundTail, s.backgroundTail + s.block, 0.0f);
    std::fill(s.errors, s.errors + s.block, 0.0f);
    std::fill(s.binPower, s.binPower + s.block + 1, 0.0f);
    s.position = 0;
}

}  // namespace LorvanAudio
#endif
