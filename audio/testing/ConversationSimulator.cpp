/*
 * Builds repeatable two-way calls out of recorded voices and measures what an echo canceller made
 * of them. Recordings are cut into utterances and laid into each side's talking intervals; the far
 * side then passes through an optional loudspeaker distortion and a synthetic room to become the
 * echo, and echo, near talker and noise add up to the microphone signal. The parts are kept beside
 * the sum, so the measuring functions can subtract the true near end from an output or compare
 * energies, reading output sample i + latency against call sample i. Each whole second is labelled
 * by who talks in it, and some measures pick their seconds by that label. One seeded generator
 * drives schedule, tracks and noise in turn, so changing the order or number of draws changes what
 * follows them.
 */
#include "audio/testing/ConversationSimulator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "audio/Files/AudioFileReader.h"
#include "platform/dsp/RealFFT.h"
#include "platform/foundation/testing/TestPaths.h"

namespace LorvanAudio::testing {

namespace {

constexpr int rate = 16000;
// A second holds exactly 50 of these, which lets simulateCall() index frames by second without a
// remainder.
constexpr int activityFrame = 320;  // 20 ms

using Utterance = std::vector<float>;

// One voice cut at its pauses into utterances, scaled to an RMS of 0.1 while it talks.
struct Voice {
    // In the order of the recording; empty when no frame rises above the quiet threshold, and
    // talkTrack() then yields silence.
    std::vector<Utterance> utterances;
};

// Mean square of each whole 20 ms frame. Samples after the last whole frame are ignored: 1000
// samples give 3 frames and leave 40 out, and fewer than 320 give none.
std::vector<float> frameEnergies(std::span<const float> x) {
    std::vector<float> energies(x.size() / activityFrame);
    for (std::size_t f = 0; f < energies.size(); ++f) {
        double sum = 0;
        for (int k = 0; k < activityFrame; ++k) sum += double(x[f * activityFrame + k]) * x[f * activityFrame + k];
        energies[f] = float(sum / activityFrame);
    }
    return energies;
}

Voice loadVoice(const std::string& name) {
    auto samples =
        AudioFileReader::samples(std::filesystem::path(AUDIO_TEST_VOICES) / (name + ".wav"), rate, 0, std::nullopt);
    const auto energies = frameEnergies(samples);
    const float loudest = energies.empty() ? 0 : *std::max_element(energies.begin(), energies.end());
    const float quiet = loudest * 1e-4f;  // 40 dB down
    double active = 0;
    std::size_t activeFrames = 0;
    for (float e : energies)
        if (e > quiet) active += e, ++activeFrames;
    // The level is taken over the active frames alone, so a recording with long pauses is not made
    // louder than one without. A mean active energy of 0.04 is an RMS of 0.2 and gives a gain of
    // 0.5; with no active frame the gain stays 1.
    const float gain = activeFrames ? 0.1f / float(std::sqrt(active / double(activeFrames))) : 1.0f;

    // An utterance ends at 8 or more quiet frames (160 ms); it keeps 60 ms of its pause on each side.
    Voice voice;
    std::size_t f = 0;
    while (f < energies.size()) {
        while (f < energies.size() && energies[f] <= quiet) ++f;
        if (f == energies.size()) break;
        // `end` runs past the quiet frames it counts, and `quietRun` is taken off again below.
        // With frames 10 to 19 loud and 20 to 27 quiet it stops at end = 28, quietRun = 8, so the
        // utterance covers frames 7 to 22, samples 2240 up to 7360. A shorter pause resets the
        // count and stays inside the utterance.
        std::size_t end = f, quietRun = 0;
        while (end < energies.size() && quietRun < 8) {
            quietRun = energies[end] <= quiet ? quietRun + 1 : 0;
            ++end;
        }
        const std::size_t from = (f >= 3 ? f - 3 : 0) * activityFrame;
        // Clamped because the margin can reach beyond a recording that ends while the voice still
        // talks. Three frames on each side of a pause of at least eight also keep neighbouring
        // utterances from sharing samples.
        const std::size_t to = std::min(samples.size(), (end - quietRun + 3) * activityFrame);
        Utterance u(samples.begin() + long(from), samples.begin() + long(to));
        for (float& x : u) x *= gain;
        voice.utterances.push_back(std::move(u));
        // Frame `f` was loud, so `end` is at least one further and the loop advances.
        f = end;
    }
    return voice;
}

// Loads each voice once per process. The lock is held while loading, so two threads asking for the
// same name do not both read it. The returned reference outlives the lock: map nodes do not move
// on later insertions, and nothing here erases or alters an entry.
const Voice& voice(const std::string& name) {
    static std::mutex lock;
    static std::map<std::string, Voice> voices;
    std::lock_guard guard(lock);
    auto it = voices.find(name);
    if (it == voices.end()) it = voices.emplace(name, loadVoice(name)).first;
    return it->second;
}

// Seconds from the start of the call.
struct Interval {
    double from, to;
};

// Fills the intervals with the voice's utterances in order from a random start, with short pauses
// between them; the last one in an interval is cut with a 10 ms fade.
std::vector<float> talkTrack(const Voice& v, const std::vector<Interval>& intervals, std::size_t length,
                             std::mt19937& random) {
    std::vector<float> track(length, 0.0f);
    if (v.utterances.empty()) return track;
    std::uniform_int_distribution<std::size_t> startAt(0, v.utterances.size() - 1);
    // In samples: 50 to 300 ms.
    std::uniform_int_distribution<int> pause(800, 4800);
    std::uniform_real_distribution<float> loudness(0.7f, 1.3f);
    // Carried on across intervals, wrapping at the last utterance: one that was cut is not
    // resumed, and the next interval goes on with the one after it.
    std::size_t next = startAt(random);
    for (const auto& interval : intervals) {
        std::size_t at = std::size_t(interval.from * rate);
        const std::size_t end = std::min(length, std::size_t(interval.to * rate));
        while (at < end) {
            const Utterance& u = v.utterances[next++ % v.utterances.size()];
            const float gain = loudness(random);
            const std::size_t count = std::min(u.size(), end - at);
            for (std::size_t k = 0; k < count; ++k) {
                const std::size_t left = count - k;
                // Only an utterance that did not fit is faded; one that fits ends in its own
                // pause. The gain falls from 1 at 160 samples before the cut to 1/160 at the last
                // sample, which avoids a click.
                const float fade = count < u.size() && left < 160 ? float(left) / 160 : 1.0f;
                track[at + k] = gain * fade * u[k];
            }
            at += count + std::size_t(pause(random));
        }
    }
    return track;
}

// Alternates the two sides, returning the far end's turns and appending the near end's to
// `nearTurns`. Turns are clipped to the call's length.
std::vector<Interval> turnSchedule(double seconds, std::mt19937& random, std::vector<Interval>& nearTurns) {
    std::vector<Interval> farTurns;
    std::uniform_real_distribution<double> turn(2.0, 5.0), overlap(0.2, 0.8), gap(0.3, 1.0);
    std::bernoulli_distribution overlapping(0.5);
    // The far end opens with a longer turn, as a call's greeting does.
    double at = 0.5;
    bool far = true;
    double length = 9;
    while (at < seconds) {
        const Interval t{at, std::min(seconds, at + length)};
        (far ? farTurns : nearTurns).push_back(t);
        // Half of the changes overlap, the others leave a gap. After the opening turn from 0.5 to
        // 9.5 s, an overlap of 0.4 starts the near end at 9.1 s, and a gap of 0.6 starts it at
        // 10.1 s.
        at = t.to + (overlapping(random) ? -overlap(random) : gap(random));
        far = !far;
        length = turn(random);
    }
    return farTurns;
}

}  // namespace

// Overlap-add convolution by FFT, cut to the length of `x`, so the response's ringing after the
// last input sample is dropped.
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h) {
    std::size_t n = 1;
    while (n < 2 * h.size()) n *= 2;
    n = std::max<std::size_t>(n, 4096);
    // The longest block whose convolution with `h` still fits in n samples; a longer one would
    // wrap round and add its tail to its own start. For a response of 3200 samples n is 8192 and
    // the step 4993, and 4993 + 3200 - 1 = 8192.
    const std::size_t step = n - h.size() + 1;
    platform::RealFFT fft(n);
    std::vector<float> padded(n, 0.0f), hr(n / 2), hi(n / 2), xr(n / 2), xi(n / 2), y(n);
    std::copy(h.begin(), h.end(), padded.begin());
    fft.forward(padded.data(), hr.data(), hi.data());
    std::vector<float> out(x.size(), 0.0f);
    const float scale = 1.0f / float(4 * n);  // forward gives 2·DFT for each, inverse n·IDFT
    for (std::size_t at = 0; at < x.size(); at += step) {
        std::fill(padded.begin(), padded.end(), 0.0f);
        std::copy(x.begin() + long(at), x.begin() + long(std::min(x.size(), at + step)), padded.begin());
        fft.forward(padded.data(), xr.data(), xi.data());
        // The first bin packs two real values, DC in the real part and the Nyquist frequency in
        // the imaginary part, so they are multiplied separately and not as one complex number.
        xr[0] *= hr[0];
        xi[0] *= hi[0];
        for (std::size_t k = 1; k < n / 2; ++k) {
            const float re = xr[k] * hr[k] - xi[k] * hi[k];
            const float im = xr[k] * hi[k] + xi[k] * hr[k];
            xr[k] = re;
            xi[k] = im;
        }
        fft.inverse(xr.data(), xi.data(), y.data());
        // Added, not assigned: the last h.size() - 1 samples of a block's result overlap the next
        // block's.
        for (std::size_t k = 0; k < n && at + k < out.size(); ++k) out[at + k] += y[k] * scale;
    }
    return out;
}

// RMS over the frames within 40 dB of the loudest, so pauses do not lower it. Returns 0 for
// silence or for less than one frame, which callers must test before dividing by it.
double activeRMS(std::span<const float> x) {
    const auto energies = frameEnergies(x);
    const float loudest = energies.empty() ? 0 : *std::max_element(energies.begin(), energies.end());
    double sum = 0;
    std::size_t count = 0;
    for (float e : energies)
        if (e > loudest * 1e-4f) sum += e, ++count;
    return count ? std::sqrt(sum / double(count)) : 0;
}

// Tests for this one file, not for the other voices that simulateCall() picks by default.
bool voicesAvailable() {
    return std::filesystem::exists(std::filesystem::path(AUDIO_TEST_VOICES) / "far-a.wav");
}

// A direct path of gain 1 after `delaySamples`, six early reflections 1 to 20 ms later, and a
// decaying noise tail from 3 ms on. It has a generator of its own, so the room depends on its
// arguments and not on what else a call has drawn.
std::vector<float> roomResponse(int delaySamples, uint32_t seed, double reverberationSeconds) {
    std::mt19937 random(seed);
    // The tail runs until it has fallen 60 dB.
    const int responseTail = std::max(1600, int(reverberationSeconds * rate));
    std::vector<float> h(std::size_t(delaySamples + responseTail), 0.0f);
    h[std::size_t(delaySamples)] = 1.0f;
    std::uniform_int_distribution<int> at(16, 320);
    std::uniform_real_distribution<float> strength(0.15f, 0.5f);
    std::bernoulli_distribution negative(0.4);
    for (int r = 0; r < 6; ++r) {
        const int k = at(random);
        // Added, as two reflections may fall on the same sample.
        h[std::size_t(delaySamples + k)] += (negative(random) ? -1 : 1) * strength(random) * std::exp(-float(k) / 400);
    }
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const float decay = 6.9f / float(reverberationSeconds * rate);  // ln 1000: 60 dB
    for (int k = 48; k < responseTail; ++k)
        h[std::size_t(delaySamples + k)] += 0.12f * noise(random) * std::exp(-decay * float(k));
    return h;
}

// Equal options and recordings give an equal call on the same standard library. The levels hang
// together: the echo's active RMS is measured first, and near talker and noise are then set
// relative to it.
SimulatedCall simulateCall(const CallOptions& options) {
    std::mt19937 random(options.seed);
    const std::size_t length = std::size_t(options.seconds * rate);
    std::vector<Interval> farTurns, nearTurns;
    switch (options.pattern) {
        case CallOptions::Pattern::farEndAlone:
            farTurns = {{0.5, options.seconds}};
            break;
        case CallOptions::Pattern::nearEndAlone:
            nearTurns = {{0.5, options.seconds}};
            break;
        case CallOptions::Pattern::doubleTalk:
            farTurns = {{0.5, options.seconds}};
            nearTurns = {{options.doubleTalkFrom, options.doubleTalkTo}};
            break;
        case CallOptions::Pattern::turns:
            farTurns = turnSchedule(options.seconds, random, nearTurns);
            break;
        case CallOptions::Pattern::eachInTurn: {
            // The plan is laid out on 76 units and stretched to the call. For 38 s a unit is 0.5
            // s: far end alone from 0.25 to 15.5 s, near end alone from 16 to 22.25, both from
            // 22.75 to 29, and the far end alone again from 30 to 38.
            const double s = options.seconds / 76;
            farTurns = {{0.5 * s, 31 * s}, {45.5 * s, 58 * s}, {60 * s, 76 * s}};
            nearTurns = {{32 * s, 44.5 * s}, {45.5 * s, 58 * s}};
            break;
        }
    }
    // An even seed takes the second pair of voices, unless the options name one.
    const bool second = options.seed % 2 == 0;
    SimulatedCall call;
    call.delaySamples = options.delaySamples;
    call.reference = talkTrack(voice(!options.farVoice.empty() ? options.farVoice
                                     : second                  ? "far-b"
                                                               : "far-a"),
                               farTurns, length, random);
    // The voices are at RMS 0.1; the call plays a little louder.
    for (float& x : call.reference) x *= 2.0f;
    const auto response = roomResponse(options.delaySamples, options.seed * 7 + 1, options.reverberationSeconds);
    // A copy, so that the distortion reaches the echo but not the reference, and a linear model of
    // the reference cannot explain all of the echo.
    auto played = call.reference;
    if (options.loudspeakerDrive > 0) {
        const float drive = float(options.loudspeakerDrive);
        // Nearly unchanged for small samples and limited to 1/drive for large ones: with a drive
        // of 2.5, 0.04 stays about 0.04 while 1.0 becomes about 0.39.
        for (float& x : played) x = std::tanh(drive * x) / drive;
    }
    call.echo = convolve(played, response);
    for (float& x : call.echo) x *= 0.5f;

    double echoLevel = activeRMS(call.echo);
    if (echoLevel == 0) echoLevel = 0.1;  // no far end: the talker and noise keep their usual levels
    call.nearEnd = talkTrack(voice(!options.nearVoice.empty() ? options.nearVoice
                                   : second                   ? "near-b"
                                                              : "near-a"),
                             nearTurns, length, random);
    const double nearLevel = activeRMS(call.nearEnd);
    if (nearLevel > 0) {
        // Brings the talker's active RMS to `nearToEchoDB` relative to the echo's: at -20 dB and
        // an echo of 0.1 it becomes 0.01.
        const float gain = float(echoLevel * std::pow(10.0, options.nearToEchoDB / 20) / nearLevel);
        for (float& x : call.nearEnd) x *= gain;
    }
    std::normal_distribution<float> noise(0.0f, float(echoLevel * std::pow(10.0, options.noiseDB / 20)));
    call.microphone.resize(length);
    for (std::size_t i = 0; i < length; ++i) call.microphone[i] = call.echo[i] + call.nearEnd[i] + noise(random);

    // Labels from 20 ms frames of each component at the microphone.
    const auto echoFrames = frameEnergies(call.echo);
    const auto nearFrames = frameEnergies(call.nearEnd);
    // A frame counts as active down to 20 dB below its component's usual level, compared as
    // energies, hence the squares and the factor 0.01. Without a near talker the stand-by
    // threshold is not reached, as that track is all zeros.
    const float echoActive = float(echoLevel * echoLevel) * 0.01f;
    const float nearActive =
        float(nearLevel > 0 ? echoLevel * echoLevel * std::pow(10.0, options.nearToEchoDB / 10) : 1) * 0.01f;
    const int framesPerSecond = rate / activityFrame;
    // A last, incomplete second gets no label.
    for (std::size_t s = 0; s + 1 <= length / rate; ++s) {
        int echoCount = 0, nearCount = 0;
        for (int f = 0; f < framesPerSecond; ++f) {
            echoCount += echoFrames[s * framesPerSecond + f] > echoActive;
            nearCount += nearFrames[s * framesPerSecond + f] > nearActive;
        }
        // Stays for seconds that are not clear enough to measure: a side must be active in 10 of
        // 50 frames (200 ms) to count as talking and in none to count as silent. Echo in 12 frames
        // and the talker in 3 is mixed.
        Talk label = Talk::mixed;
        if (echoCount == 0 && nearCount == 0) label = Talk::silence;
        else if (echoCount >= 10 && nearCount == 0) label = Talk::farEnd;
        else if (nearCount >= 10 && echoCount == 0) label = Talk::nearEnd;
        else if (echoCount >= 10 && nearCount >= 10) label = Talk::both;
        call.seconds.push_back(label);
    }
    return call;
}

namespace {
// A sum, not a mean, so ratios are meaningful only between ranges of equal length. The range is
// cut at the end of `x`.
double energy(std::span<const float> x, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to && i < x.size(); ++i) sum += double(x[i]) * x[i];
    return sum;
}
}  // namespace

// How far the output lies below the microphone in each second, in dB: a hundredth of the energy
// gives 20. Seconds of every label are included, so a near talker who is passed through lowers the
// value. An entry's index is its second; the list ends early when the output does, and 0 stands
// for a second in which either signal is silent.
std::vector<double> erlePerSecond(const SimulatedCall& call, std::span<const float> output, int latency) {
    std::vector<double> values;
    for (std::size_t s = 0; s < call.seconds.size(); ++s) {
        const std::size_t from = s * rate, to = from + rate;
        if (to + std::size_t(latency) > output.size()) break;
        const double mic = energy(call.microphone, from, to);
        const double out = energy(output, from + latency, to + latency);
        values.push_back(mic > 0 && out > 0 ? 10 * std::log10(mic / out) : 0);
    }
    return values;
}

// Energies are summed over all seconds with the label before the ratio is taken, so loud seconds
// weigh more than in a mean of dB values. The error holds remaining echo and noise as well as
// damage to the talker's voice. Returns 0 when no such second was measured.
double nearEndToErrorDB(const SimulatedCall& call, std::span<const float> output, int latency, Talk which) {
    double speech = 0, error = 0;
    for (int s : secondsLabelled(call, which)) {
        const std::size_t from = std::size_t(s) * rate;
        // Stopping is enough, as secondsLabelled() returns the seconds in ascending order.
        if (from + rate + std::size_t(latency) > output.size()) break;
        for (std::size_t i = from; i < from + rate; ++i) {
            const double v = call.nearEnd[i];
            const double e = output[i + std::size_t(latency)] - v;
            speech += v * v;
            error += e * e;
        }
    }
    return speech > 0 && error > 0 ? 10 * std::log10(speech / error) : 0;
}

double loudestBlockExcessDB(const SimulatedCall& call, std::span<const float> output, int latency, int block,
                            std::size_t latencyFrom) {
    // Output blocks as the canceller returned them, each against the microphone samples it belongs to.
    double worst = -1e9;
    const std::size_t size = std::size_t(block);
    for (std::size_t at = 0; at + size <= output.size(); at += size) {
        // Blocks before `latencyFrom` are compared undelayed. With a latency of 480 from sample
        // 4800 on, the block at 4640 is held against microphone sample 4640 and the one at 4800
        // against 4320.
        const std::size_t lag = at >= latencyFrom ? std::size_t(latency) : 0;
        // The first test must come first: the positions are unsigned, and `at - lag` would wrap.
        if (at < lag || at - lag + size > call.microphone.size()) continue;
        const double mic = energy(call.microphone, at - lag, at - lag + size);
        const double out = energy(output, at, at + size);
        if (out == 0) continue;
        // Any output against a silent microphone counts as an unbounded excess, marked by 1e9.
        worst = std::max(worst, mic > 0 ? 10 * std::log10(out / mic) : 1e9);
    }
    return worst;
}

std::vector<int> secondsLabelled(const SimulatedCall& call, Talk which) {
    std::vector<int> found;
    for (std::size_t s = 0; s < call.seconds.size(); ++s)
        if (call.seconds[s] == which) found.push_back(int(s));
    return found;
}

const char* roomName(Room room) {
    switch (room) {
        case Room::plain:
            return "plain room";
        case Room::reverberant:
            // Describes the delay and reverberation set in roomCallOptions(), where 2880 samples
            // are 180 ms; the two must change together.
            return "180 ms, RT60 0.4 s";
        case Room::clipping:
            return "clipping loudspeaker";
        case Room::quietTalker:
            return "quiet local talker";
    }
    return "";
}

// A far end talking throughout, with the local talker joining for the spell given by `shape`. Each
// room changes only what sets it apart from the plain one; options not set here keep their
// defaults.
CallOptions roomCallOptions(Room room, uint32_t seed, const RoomCall& shape) {
    CallOptions options;
    options.pattern = CallOptions::Pattern::doubleTalk;
    options.seconds = shape.seconds;
    options.doubleTalkFrom = shape.spellFrom;
    options.doubleTalkTo = shape.spellTo;
    options.delaySamples = 1600;
    options.seed = seed;
    switch (room) {
        case Room::plain:
            break;
        case Room::reverberant:
            options.delaySamples = 2880;
            options.reverberationSeconds = 0.4;
            break;
        case Room::clipping:
            options.loudspeakerDrive = 2.5;
            break;
        case Room::quietTalker:
            // About -10.5 dB: the talker at 0.3 of the echo's RMS.
            options.nearToEchoDB = 20 * std::log10(0.3);
            break;
    }
    return options;
}

// Takes the true near end out of the output and compares what is left with the echo that went in,
// so it also works while both sides talk. Noise and damage to the talker count as echo left over.
std::vector<Removal> echoRemovedPerWindow(const SimulatedCall& call, std::span<const float> output, int latency,
                                          double from, double to, double window) {
    const double usual = energy(call.echo, 0, call.echo.size()) / double(std::max<std::size_t>(1, call.echo.size()));
    const std::size_t size = std::size_t(window * rate);
    std::vector<Removal> found;
    for (std::size_t at = std::size_t(from * rate); at + size <= std::size_t(to * rate); at += size) {
        if (at + size + std::size_t(latency) > output.size() || at + size > call.echo.size()) break;
        const double echo = energy(call.echo, at, at + size);
        // Windows with less than a tenth of the echo's average energy are pauses, where the ratio
        // would mostly reflect noise. They are left out, which is why each result carries its own
        // time.
        if (echo < 0.1 * usual * double(size)) continue;
        double left = 0;
        for (std::size_t i = at; i < at + size; ++i) {
            const double residual = double(output[i + std::size_t(latency)]) - call.nearEnd[i];
            left += residual * residual;
        }
        // The time is the window's start in the call, without the latency.
        found.push_back({double(at) / rate, left > 0 ? 10 * std::log10(echo / left) : 0});
    }
    return found;
}

// Works on its own copy, leaving the same echo and noise in the microphone. The labels are not
// recomputed, so seconds can still be picked by where the talker had been.
SimulatedCall withoutLocalTalker(SimulatedCall call) {
    for (std::size_t i = 0; i < call.microphone.size(); ++i) call.microphone[i] -= call.nearEnd[i];
    std::fill(call.nearEnd.begin(), call.nearEnd.end(), 0.0f);
    return call;
}

// The result is twice `seconds` long, with the second voice's half beginning at `seconds`; each
// half opens with half a second of silence. Both calls share the default seed, and the halves come
// from the clean tracks, without echo or noise.
std::vector<float> twoVoicesInTurn(double seconds) {
    CallOptions options;
    options.seconds = seconds;
    options.pattern = CallOptions::Pattern::farEndAlone;
    auto track = simulateCall(options).reference;
    options.pattern = CallOptions::Pattern::nearEndAlone;
    const auto second = simulateCall(options).nearEnd;
    track.insert(track.end(), second.begin(), second.end());
    return track;
}

}  // namespace LorvanAudio::testing
