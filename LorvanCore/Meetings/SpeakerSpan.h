#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace LorvanCore {

// One speaker's stretch of a recording, in seconds.
struct SpeakerSpan {
    double start = 0;
    double end = 0;
    std::string name;
    double confidence = 0;
    bool operator==(const SpeakerSpan&) const = default;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE(SpeakerSpan, start, end, name, confidence)

}  // namespace LorvanCore
