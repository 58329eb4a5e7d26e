#pragma once
#include <algorithm>
#include <array>
#include <cmath>

namespace LorvanAudio {

// Whether the far end speaks, judged against its own speaking level, so that a call played quietly is
// judged as the same call played loudly. The level follows the far end's 20 ms power while it speaks,
// rising within about 100 ms and falling over about 4 s, and stands still while it is silent. A steady far
// end (line noise, a hum, a DC offset) is no speech however quiet the call: below -50 dBFS the far end
// speaks only while its loudest 20 ms of the last 3 s stood 10 dB above its quietest, as speech does. A far
// end turned down (a call's volume, a talker who moved away) is judged afresh: once 3 s of it, heard in a
// third of their tenths of a second and varying as speech does, held no 20 ms within 20 dB of the level, the
// level starts again from their loudest, where falling over 4 s would have taken it a minute to follow a 40
// dB drop (a breath or a click in a pause is no far end turned down).
struct FarEndLevel {
    float power = 0;  // the 20 ms power
    float level = 0;  // the speaking level

    // Takes the next far-end sample: true while the far end speaks, its 20 ms power above `activity` times
    // the speaking level and above `floor`. A sample that is not a number counts as silence.
    bool add(float x, float activity, float floor) {
        if (!std::isfinite(x)) x = 0;
        // The first sample sets the power: a far end that starts steady has not risen from silence.
        power = started ? power + (x * x - power) * powerSmoothing : x * x;
        started = true;
        stretchQuietest = std::min(stretchQuietest, power);
        stretchLoudest = std::max(stretchLoudest, power);
        if (++stretchSamples == stretch) closeStretch(floor);
        const bool speaks = power > threshold(activity, floor) && (power > steadyBelow || varies);
        if (speaks) level += (power - level) * (power > level ? rise : fall);
        return speaks;
    }
    // The square a far-end sample must exceed to count as speech.
    float threshold(float activity, float floor) const { return std::max(floor, level * activity); }
    // Takes the next far-end sample: true when it is a sample of speech, the far end speaking and the
    // sample's own square above the threshold (what the live canceller counts towards a delay measurement).
    bool speechSample(float x, float activity, float floor) {
        return add(x, activity, floor) && x * x > threshold(activity, floor);
    }

    static constexpr float powerSmoothing = 0.003125f;  // 20 ms at 16 kHz
    static constexpr float rise = 1.0f / 1600;
    static constexpr float fall = 1.0f / 64000;
    static constexpr float steadyBelow = 0.00001f;  // -50 dBFS
    static constexpr float speechRange = 10.0f;     // 10 dB
    static constexpr int stretch = 1600;            // the range is kept per 0.1 s, over 30 of them
    static constexpr float turnedDown = 0.01f;      // 20 dB

private:
    void closeStretch(float floor) {
        quietest[next] = std::max(stretchQuietest, floor);
        loudest[next] = stretchLoudest;
        next = (next + 1) % int(quietest.size());
        const float loudestOfAll = *std::max_element(loudest.begin(), loudest.end());
        varies = loudestOfAll > speechRange * *std::min_element(quietest.begin(), quietest.end());
        const auto heard =
            std::count_if(loudest.begin(), loudest.end(), [&](float l) { return l > speechRange * floor; });
        if (varies && 3 * heard >= long(loudest.size()) && loudestOfAll < turnedDown * level) level = loudestOfAll;
        stretchQuietest = 1;
        stretchLoudest = 0;
        stretchSamples = 0;
    }

    // Until its first 0.1 s has passed, a far end below -50 dBFS does not speak.
    std::array<float, 30> quietest = [] {
        std::array<float, 30> loud;
        loud.fill(1);
        return loud;
    }();
    std::array<float, 30> loudest{};
    float stretchQuietest = 1, stretchLoudest = 0;
    int stretchSamples = 0;
    int next = 0;
    bool started = false, varies = false;
};

}  // namespace LorvanAudio
