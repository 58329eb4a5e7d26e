#include "DuzudAdeve/Audio/AudioWAV.h"

#include <algorithm>
#include <cmath>

namespace DuzudAdeve {

namespace {
void put(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void putText(std::vector<std::uint8_t>& out, const char* s) {
    out.insert(out.end(), s, s + 4);
}
}  // namespace

std::vector<std::uint8_t> AudioWAV::data(std::span<const float> samples, double sampleRate, bool normalize) {
    float peak = 0.0f;
    for (const float s : samples) peak = std::max(peak, std::fabs(s));
    const bool divide = normalize && peak > 0.0f;
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);

    std::vector<std::uint8_t> out;
    out.reserve(44 + dataBytes);
    putText(out, "RIFF");
    put(out, 36 + dataBytes, 4);
    putText(out, "WAVE");
    putText(out, "fmt ");
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, static_cast<std::uint32_t>(sampleRate), 4);
    put(out, static_cast<std::uint32_t>(2 * sampleRate), 4);
    put(out, 2, 2);
    put(out, 16, 2);
    putText(out, "data");
    put(out, dataBytes, 4);
    for (float s : samples) {
        if (divide) s /= peak;
        const float v = s < 1.0f ? std::max(s, -1.0f) * 32767.0f : 32767.0f;
        put(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(v)), 2);
    }
    return out;
}

}  // namespace DuzudAdeve
