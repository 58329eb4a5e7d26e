#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Live/MicrophoneTimeline.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Transcript/TranscriptSegment.h"

namespace LorvanCore {

// Removes from the microphone side what the loudspeakers played back into it: a microphone item that,
// close in time to a call-side item, shares enough words of three or more letters with it. Call-side items
// are never touched and nothing is reordered.
struct CrossTalkFilter {
    double similarityThreshold;
    double maxTimeOffset;  // seconds
    int minimumSharedWords;

    // Microphone turns are candidates only where the timeline says echo was possible (all without one).
    std::vector<TurnRecord> filter(const std::vector<TurnRecord>& turns, const MicrophoneTimeline* microphone) const;
    // `echoPossible` (start, end seconds) is asked once per microphone segment in input order, and only
    // when the call's side has a segment; without a rule every microphone segment is a candidate.
    std::vector<TranscriptSegment> filter(const std::vector<TranscriptSegment>& segments,
                                          const std::function<bool(double, double)>& echoPossible) const;

    // The lower-cased pieces between non-alphanumeric characters that are longer than two characters.
    static std::vector<std::string> words(std::string_view text);
    // Words the two texts share, with multiplicity.
    static int sharedWords(std::string_view a, std::string_view b);
    // Shared words over the shorter word list; 0 when either has none.
    static double similarity(std::string_view a, std::string_view b);

    // One item with its times in seconds; `candidate` marks a microphone item that may be removed.
    struct Item {
        double start = 0;
        double end = 0;
        std::string_view text;
        bool callSide = false;
        bool candidate = false;
    };
    // Which items are repeats. Each text is split into words once and the call side is swept by time.
    std::vector<bool> repeats(const std::vector<Item>& items) const;
};

}  // namespace LorvanCore
