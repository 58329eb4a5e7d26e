#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "LorvanCore/Live/SpeakerReconciler.h"
#include "LorvanCore/Live/WindowDiarizing.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Meetings/WordRecord.h"

namespace LorvanCore {

// The rules of who spoke when: how a recording is cut into overlapping diarization windows, how one
// window is diarized and its labels carried over from the speakers already known, which speaker a
// turn gets, and how a turn in which the speaker changes is cut into several. Times are integer
// milliseconds on the meeting's time line; a window is [lower, upper).
class SlidingDiarization {
public:
    using Span = SpeakerReconciler::Span;
    struct Window {
        std::int64_t lowerMs = 0;
        std::int64_t upperMs = 0;
        bool operator==(const Window&) const = default;
    };

    SlidingDiarization(MeetingConfiguration config, std::shared_ptr<WindowDiarizing> diarizer);

    std::int64_t windowMs() const { return windowMs_; }
    std::int64_t overlapMs() const { return overlapMs_; }
    std::int64_t strideMs() const { return strideMs_; }
    const MeetingConfiguration& config() const { return config_; }

    // The windows from `fromMs` up to the audio available; with `includePartial` a last shorter window
    // of at least the shortest segment.
    std::vector<Window> windows(std::int64_t fromMs, std::int64_t availableMs, bool includePartial) const;

    // The window's speaker spans with meeting-wide labels; nothing without speech in the window or
    // without an answer from the engine (the reconciler is then untouched).
    std::vector<Span> diarize(Window window, std::span<const float> samples, const std::vector<Span>& speechSpans,
                              const std::vector<Span>& established, SpeakerReconciler& reconciler,
                              double sampleRate) const;

    // Each turn of the diarized track gets the speaker covering most of it when that covers at least
    // `minimumOverlap` of it, else waits again; other turns come back unchanged. One turn out per turn in.
    static std::vector<TurnRecord> attribute(const std::vector<TurnRecord>& turns, const std::vector<Span>& spans,
                                             double minimumOverlap, MeetingMode mode);
    // The turn, or its parts at speaker changes (ids "<id>", "<id>~1", …); never empty. Runs shorter
    // than `minimumMs` or `minimumWords` are merged into a neighbour first.
    static std::vector<TurnRecord> split(const TurnRecord& turn, std::vector<WordRecord> words,
                                         const std::vector<Span>& spans, std::int64_t minimumMs,
                                         std::int64_t minimumWords);

private:
    MeetingConfiguration config_;
    std::shared_ptr<WindowDiarizing> diarizer_;
    std::int64_t windowMs_;
    std::int64_t overlapMs_;
    std::int64_t strideMs_;
    std::int64_t shortestPartialMs_;
};

}  // namespace LorvanCore
