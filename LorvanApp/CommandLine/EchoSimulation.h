#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "LorvanCore/Meetings/AudioSegmentRecord.h"

namespace LorvanAudio {
class LiveEchoCanceller;
}

namespace LorvanApp {

// An offline bench for the meetings' live echo canceller: from a far-end (call) recording and a
// near-end (the user's voice) recording it builds microphone signals in which the call comes back
// through a simulated loudspeaker and room, runs a fresh canceller over them block by block and prints
// one row per scenario. Every signal is 16 kHz mono float.
namespace EchoSimulation {

struct Scenario {
    std::string name;
    double delayMs = 0;
    double driftPPM = 0;
    std::optional<double> glitchAt;
    double glitchMs = 20;
    double silentFarEnd = 0;
    float echoGain = 0.8f;
    int loops = 1;
};

const std::vector<Scenario>& scenarios();

// The simulation's random numbers: a 64-bit linear congruential generator yielding doubles in [0, 1)
// and standard normal draws from two of them.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    double uniform();
    float normal();

private:
    std::uint64_t state_;
};

inline constexpr std::size_t roomTaps = 4000;
// The room's impulse response: the direct path, four early reflections and a decaying random tail.
const std::vector<float>& roomResponse();

// The echo the microphone picks up from `far` (loudspeaker, drift, room, delay); the same length.
std::vector<float> roomEcho(std::span<const float> far, const Scenario& scenario);

struct Fed {
    std::vector<float> output;
    int corrections = 0;
    bool gaveUp = false;
    std::optional<std::int64_t> delaySamples;
};
// A fresh live canceller over the microphone and the reference, 1024 samples at a time in a random
// order within each block and `pause` after each; the output cut to the microphone's length.
Fed feed(std::span<const float> microphone, std::span<const float> reference,
         std::chrono::milliseconds pause = std::chrono::milliseconds(4));

struct Leftovers {
    int before = 0;
    int after = 0;
    std::vector<LorvanCore::AudioSegmentRecord> leaks;
};
// The speech-like segments of a cleaned echo-only signal, split at `fromMs`.
Leftovers whisperSegments(std::span<const float> signal, std::int64_t fromMs);

struct GateCounts {
    int echoKept = 0;
    int voiceDropped = 0;
    int voice = 0;
};
// What the live pipeline's echo gate makes of the segments of a cleaned double-talk signal.
GateCounts gate(std::span<const float> output, std::span<const float> far, std::span<const float> near,
                std::int64_t fromMs);

// How much of the near end survives, alone and during double talk (squared correlations); none when
// the output is too short to compare at the canceller's lag.
std::optional<std::pair<double, double>> fidelity(std::span<const float> output, std::span<const float> near,
                                                  std::span<const float> far, std::size_t from);

// What a run reads besides the two recordings.
struct Options {
    // Leftover segments are transcribed and printed with it (the job's environment says when).
    bool transcribeLeftovers = false;
    std::filesystem::path model;
    std::chrono::milliseconds pause = std::chrono::milliseconds(4);
};

// Prints the report for every scenario whose name contains `only` (all without it). Throws the
// reader's error when a recording cannot be read, before printing anything.
void run(const std::filesystem::path& far, const std::filesystem::path& near, const std::optional<std::string>& only,
         std::ostream& out, const Options& options);

// One scenario's lines over prepared far and near signals of the same length.
void report(const Scenario& scenario, std::span<const float> far, std::span<const float> near, float nearRMS,
            std::ostream& out, const Options& options);

}  // namespace EchoSimulation
}  // namespace LorvanApp
