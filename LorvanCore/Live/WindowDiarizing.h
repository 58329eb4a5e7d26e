#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "LorvanCore/Live/SpeakerReconciler.h"

namespace LorvanCore {

// A diarizer of one window of meeting audio: gives the window's speech spans speaker labels.
// Blocking; callers run it on a worker thread. Never throws.
class WindowDiarizing {
public:
    virtual ~WindowDiarizing() = default;
    virtual std::vector<SpeakerReconciler::Span> cluster(std::span<const float> samples, int64_t windowStartMs,
                                                         const std::vector<SpeakerReconciler::Span>& spans,
                                                         double sampleRate) = 0;
};

}  // namespace LorvanCore
