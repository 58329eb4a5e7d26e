#pragma once
// An hour of the two espeak-ng voices (the diarizers' test recording, 90 s, repeated; silence fills the
// rest), read once per process, for the diarizer benchmarks.
#include <filesystem>
#include <vector>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/foundation/testing/TestPaths.h"

namespace miravo::bench {

inline const std::vector<float>& twoVoicesHour() {
    static const std::vector<float> audio = [] {
        const auto voices = DuzudAdeve::AudioConverter().resampleAudioFile(std::filesystem::path(TWO_VOICES_FIXTURES) /
                                                                           "two-voices.wav");
        const std::size_t length = 3600 * 16000;
        std::vector<float> hour;
        hour.reserve(length);
        while (hour.size() + voices.size() <= length) hour.insert(hour.end(), voices.begin(), voices.end());
        hour.resize(length, 0.0f);
        return hour;
    }();
    return audio;
}

}  // namespace miravo::bench
