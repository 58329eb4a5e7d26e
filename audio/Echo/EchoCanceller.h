#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "audio/Echo/EchoFilterKernel.h"
#include "audio/Echo/EchoSettings.h"

namespace LorvanAudio {

// Removes the call's audio, played back into the room, from the microphone: an adaptive filter,
// partitioned into blocks and adapted per frequency bin, predicts the echo from the far end (the
// reference) and subtracts it, sample by sample with no added delay. A protected foreground copy of
// the filter makes the output, so near-end speech that corrupts the adapting one never reaches it
// (see EchoFilterState). Whole tracks go through cancel(); the live canceller drives instances block by block.
// An instance is used by one thread at a time.
class EchoCanceller {
public:
    static constexpr int sampleRate = EchoSettings::sampleRate;
    static constexpr int blockLength = 160000;  // one ERLE value per 10 s

    // Throws std::invalid_argument when a setting is out of range (EchoSettings::validate).
    explicit EchoCanceller(const EchoSettings& settings = {});
    EchoCanceller(const EchoCanceller&) = delete;
    EchoCanceller& operator=(const EchoCanceller&) = delete;

    // Runs the filter over corresponding samples (the reference already lined up with the echo) and
    // returns microphone minus echo estimate. State carries over, so a stream may come in any blocks.
    // Throws std::invalid_argument when the lengths differ.
    std::vector<float> process(std::span<const float> microphone, std::span<const float> reference);

    // Moves the impulse response when the reference's alignment changes by lag samples.
    void shiftResponse(int lag);
    void resetMeasurement();
    // Clears the reference history (weights, powers and convergence stay).
    void clearHistory();

    double erleDB() const;
    const std::vector<float>& lastEstimate() const { return lastEstimate_; }
    const std::vector<double>& blocks() const { return blocks_; }
    // The protected filter whose output process() returns, and the one that adapts behind it, as
    // time-domain taps.
    const std::vector<float>& weights() const;
    const std::vector<float>& backgroundWeights() const;
    // Far-end-active samples the double-talk detector has judged double talk so far.
    int64_t doubleTalkSamples() const { return state_.doubleTalkSamples; }
    int taps() const { return taps_; }
    float mu() const { return state_.mu; }
    const EchoSettings& settings() const { return settings_; }
    bool converged() const { return state_.converged; }

    // The lag in samples by which the microphone follows the reference (a multiple of 64, rounded
    // down), or nothing when no correlation peak stands clear of the correlation's noise floor. The far
    // end counts where it speaks as the settings' filter judges it (farEndActivity, farEndFloor).
    static std::optional<int> estimateDelay(std::span<const float> microphone, std::span<const float> reference,
                                            double maxSeconds, const EchoSettings& settings = {});
    // Echo return loss enhancement over the samples where the far end is active, judged against its own
    // speaking level as the settings' filter judges it.
    static double measureERLE(std::span<const float> microphone, std::span<const float> reference,
                              std::span<const float> cleaned, const EchoSettings& settings = {});

    // Every block of `block` samples (the last may be shorter) whose output came out louder than the
    // microphone: a canceller never adds energy. Up to twice the microphone's power, the output is
    // scaled down to just under its level; beyond that the microphone is put back in its place.
    static void keepNoLouderThanMicrophone(std::span<const float> microphone, std::span<float> output,
                                           std::size_t block);
    static constexpr std::size_t fallbackBlock = 1024;

    struct Result {
        std::vector<float> cleaned;
        double erleDB = 0;
        int delaySamples = 0;
        std::vector<double> blocks;
    };
    // Cleans a whole microphone track against the whole call track; nothing when no delay is found.
    static std::optional<Result> cancel(std::span<const float> microphone, std::span<const float> reference,
                                        const EchoSettings& settings = {});

    struct Measurement {
        double erleDB = 0;
        int delaySamples = 0;
        std::vector<double> blocks;
    };
    // The same cleaning, written over the microphone track where it lies: an hour-long track is not
    // held twice, only a few blocks of it beside the output. Nothing, and the track untouched, when
    // no delay is found.
    static std::optional<Measurement> cancelInPlace(std::span<float> microphone, std::span<const float> reference,
                                                    const EchoSettings& settings = {});

private:
    // Runs the filter over microphone and reference samples from..to in pieces that end where a 10 s
    // block closes, as one process() call over the whole range would cut them; `piece` gets each
    // piece's start, output and echo estimate.
    using Piece = std::function<void(std::size_t at, std::span<const float> cleaned, std::span<const float> estimate)>;
    void processInPieces(std::span<const float> microphone, std::span<const float> reference, int delay,
                         std::size_t from, std::size_t to, const Piece& piece);

    EchoSettings settings_;
    int taps_;
    EchoFilterMemory memory_;
    EchoFilterState state_;
    // The taps as last asked for, made again only after the filters changed.
    mutable std::vector<float> weights_, background_;
    mutable bool weightsKnown_ = false;
    std::vector<float> lastEstimate_;
    std::vector<double> blocks_;
};

}  // namespace LorvanAudio
