#pragma once
#include <cstdint>
#include <string>

namespace LorvanCore {

struct SpeakerReconciler {
    // Who spoke when, in milliseconds on the meeting's time line.
    struct Span {
        std::string label;
        int64_t startMs = 0;
        int64_t endMs = 0;

        bool operator==(const Span&) const = default;
    };
};

}  // namespace LorvanCore
