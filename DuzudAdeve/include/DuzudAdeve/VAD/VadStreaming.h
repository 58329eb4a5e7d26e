#pragma once
#include <cstdint>
#include <optional>

#include "DuzudAdeve/VAD/VadConfig.h"

namespace DuzudAdeve {

// What a caller keeps between streaming steps of the voice activity detector.
struct VadStreamState {
    VadState modelState = VadState::initial();
    bool triggered = false;                    // inside speech
    std::optional<std::int64_t> tempEndSample;  // end of the chunk in which the pending silence began
    std::int64_t processedSamples = 0;         // true lengths of the pieces given so far

    static VadStreamState initial() { return {}; }
    bool operator==(const VadStreamState&) const = default;
};

struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };
    Kind kind = Kind::speechStart;
    std::int64_t sampleIndex = 0;  // from the stream's first sample
    std::optional<double> time;    // seconds, when asked for

    bool isStart() const { return kind == Kind::speechStart; }
    bool isEnd() const { return kind == Kind::speechEnd; }
    bool operator==(const VadStreamEvent&) const = default;
};

struct VadStreamResult {
    VadStreamState state;  // pass with the next piece
    std::optional<VadStreamEvent> event;
    float probability = 0;
};

}  // namespace DuzudAdeve
