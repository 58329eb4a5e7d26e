/*
 * Encodes samples as mono 16-bit WAV, on request scaling them so that the largest magnitude
 * becomes 1.
 */
#include "DuzudAdeve/Audio/AudioWAV.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/WavFormat.h"

namespace DuzudAdeve {

std::vector<std::uint8_t> AudioWAV::data(std::span<const float> samples, double sampleRate, bool normalize) {
    float peak = 0.0f;
    if (normalize)
        for (const float s : samples) peak = std::max(peak, std::fabs(s));
    // Peak is also 0 for silence, which avoids dividing by zero.
    if (peak <= 0.0f) return platform::wav::monoPcm16(samples, sampleRate, platform::wav::Pcm16::truncated);
    std::vector<float> scaled(samples.begin(), samples.end());
    // With peak 0.5, 0.25 becomes 0.5.
    for (float& s : scaled) s /= peak;
    return platform::wav::monoPcm16(scaled, sampleRate, platform::wav::Pcm16::truncated);
}

}  // namespace DuzudAdeve
