#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/Echo/EchoSettings.h"
#include "audio/Echo/FarEndLevel.h"

namespace platform {
class RealFFT;
}

namespace LorvanAudio {

// The state of the adaptive echo filter, laid out flat so the loop can be built twice (vectorised for
// use, plain scalar as the benchmark's reference) from one source.
//
// The filter is partitioned into blocks of `block` taps and adapts in the frequency domain (overlap-save,
// FFTs of twice the block): each frequency bin's step is normalised by the reference's own power in that
// bin, so coloured speech, whose power spans 40 dB across the band, converges about as fast as white
// noise. No delay is added: partitions 1 … P-1 only see earlier reference blocks, so their contribution
// to a block is computed in the frequency domain as the block starts, while partition 0 is convolved
// sample by sample from its time-domain taps. The gradient is taken once per block from the block's error.
//
// Two filters share one reference history. The background filter adapts, even while the local talker
// speaks, with its step cut by how far its error stands above the echo it usually leaves (the cut
// multiplies each error sample before the gradient's transform, so it still acts per sample); the
// foreground filter, whose output is the canceller's from the filter's first convergence on, only ever
// receives a copy of the background once the background has been removing more over the last few 10 ms
// blocks with no double talk in them. When a spell of double talk ends, a background it may have bent is
// put back to the foreground, as is a background that has wandered off.
struct EchoFilterState {
    // From EchoSettings (EchoFilterMemory::configure).
    float mu = 0;
    float regularisation = 0;
    int constrainedPerBlock = 0;
    float farEndActivity = 0, farEndFloor = 0;
    float doubleTalkExcess = 0;
    int doubleTalkHoldSamples = 0;
    float mutedBelowRoom = 0;

    int taps = 0;
    int block = 0;       // taps per partition; the transforms are twice as long
    int partitions = 0;  // ⌈taps / block⌉
    platform::RealFFT* fft = nullptr;
    // Per filter: partitions × block packed spectra (re, im), partition 0's taps in reverse order, and
    // the contribution of partitions 1 … P-1 to the current block's samples.
    float *foregroundRe = nullptr, *foregroundIm = nullptr, *backgroundRe = nullptr, *backgroundIm = nullptr;
    float *foregroundHead = nullptr, *backgroundHead = nullptr;
    float *foregroundTail = nullptr, *backgroundTail = nullptr;
    // The reference: a ring of the last `partitions` input spectra (each of two blocks), the newest at
    // `newest`; the previous and the current block in time (2 × block); the smoothed per-bin power
    // (block + 1 values: DC … Nyquist).
    float *spectraRe = nullptr, *spectraIm = nullptr;
    int newest = 0;
    float* frame = nullptr;
    float* binPower = nullptr;
    float* errors = nullptr;   // the current block's scaled background error
    float* scratch = nullptr;  // 2 × block in time, then 4 × block of packed values
    float* leaving = nullptr;  // the spectrum the newest replaces (re, im)
    int constrained = 0;       // the first of partitions 1 … P-1 whose update is constrained next, less one
    int position = 0;  // samples of the current block done

    FarEndLevel farEnd;
    float errorPower = 0, microphonePower = 0;
    float microphoneFloor = 1;  // the microphone's 20 ms power at its quietest, rising 1 dB a second
    double echoEnergy = 0, residualEnergy = 0;
    bool converged = false;
    bool settled = false;      // the foreground makes the output
    int convergedSamples = 0;  // samples compared since the filter first converged, while not settled
    int lost = 0;
    double blockEcho = 0, blockResidual = 0;
    int blockSamples = 0;
    // The filter and its detector stand still, and the microphone passes, for the samples from a broken
    // one (a NaN or an infinity on either track) and while the microphone gives exact zeros or is muted.
    int brokenHold = 0;
    int microphoneZeros = 0;
    bool heldInBlock = false;  // in the current 10 ms comparison block
    // The room the microphone hears: the quietest of its 20 ms power in each of its last 60 seconds unmuted
    // (its first second and the ones a mute began in left out; none judged before ten), and its 4 ms power,
    // which a mute takes far under that at any floor. While muted the filter is held as for exact zeros, and
    // the room is not measured.
    float fastMicrophonePower = 0;
    float roomFloor = 0;
    bool muted = false;
    float mutedRoom = 0;  // the room as it was when the mute began
    int mutedSamples = 0;
    float mutedQuietest = 1;  // the 4 ms power at its quietest since the mute settled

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

    // The room's quietest per second (kept apart from what every sample reads).
    float secondQuietest = 1;
    int secondSamples = 0, roomNext = 0;
    bool roomHeard = false;
    std::array<float, 60> roomQuietest{};
};

// The buffers an EchoFilterState points into, sized for `taps` taps in partitions of `block`.
class EchoFilterMemory {
public:
    EchoFilterMemory(int taps, int block);
    ~EchoFilterMemory();
    EchoFilterMemory(const EchoFilterMemory&) = delete;
    EchoFilterMemory& operator=(const EchoFilterMemory&) = delete;
    void wire(EchoFilterState& s);
    // The step, regularisation, far-end floor, constraint and detector of the settings, into the state.
    static void configure(EchoFilterState& s, const EchoSettings& settings);

    // The filter's time-domain taps (taps values), from its spectra; and spectra, head and tail made
    // from taps (the tail for the current block from the reference spectra held).
    static std::vector<float> timeWeights(const EchoFilterState& s, bool background);
    static void setTimeWeights(EchoFilterState& s, bool background, const std::vector<float>& weights);
    // Forgets the reference and its per-bin power (weights and the detector's powers stay).
    static void clearReference(EchoFilterState& s);

private:
    int taps_, block_, partitions_;
    std::unique_ptr<platform::RealFFT> fft_;
    std::vector<float> foregroundRe_, foregroundIm_, backgroundRe_, backgroundIm_;
    std::vector<float> foregroundHead_, backgroundHead_, foregroundTail_, backgroundTail_;
    std::vector<float> spectraRe_, spectraIm_, frame_, binPower_, errors_, scratch_, leaving_;
};

namespace vectorised {
// Runs the filter over n corresponding samples; output gets microphone minus the echo estimate,
// estimate the estimate. The caller closes the 10 s ERLE blocks, so n never crosses one.
void runEchoFilter(EchoFilterState& s, const float* microphone, const float* reference, float* output, float* estimate,
                   std::size_t n);
}  // namespace vectorised

}  // namespace LorvanAudio
