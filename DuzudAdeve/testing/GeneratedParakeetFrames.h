#pragma once
// How the generated Parakeet model set reads audio: each 1280-sample frame's first values are the
// joint's class values, so a test spells tokens and durations by writing samples.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace DuzudAdeve::testing {

constexpr int frameSamples = 1280;
constexpr int blankClass = 15;
constexpr int durationBase = 16;

// Token classes of one encoder frame (1.0 selects) and its duration class.
struct Frame {
    std::vector<std::pair<int, float>> classes;
    int durationClass = 1;
};
using FrameScript = std::map<int, Frame>;

// Writes `frames` frames (blank where the script is silent) at the given strides.
inline void writeFrames(float* base, std::int64_t frameStride, std::int64_t valueStride, const FrameScript& script,
                        int frames) {
    for (int t = 0; t < frames; ++t) {
        const auto found = script.find(t);
        const Frame frame = found != script.end() ? found->second : Frame{{{blankClass, 1.0f}}, 1};
        for (const auto& [index, value] : frame.classes) base[t * frameStride + index * valueStride] = value;
        base[t * frameStride + (durationBase + frame.durationClass) * valueStride] = 1.0f;
    }
}

}  // namespace DuzudAdeve::testing
