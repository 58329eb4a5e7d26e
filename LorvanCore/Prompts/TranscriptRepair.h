#pragma once
#include <vector>

#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"

namespace LorvanCore {

// Reconciles a stored transcript with its meeting's turns: cleaned texts that are not faithful to what
// was said get the raw text back, and in online meetings one- and two-word lines of unknown speakers go.
struct TranscriptRepair {
    TranscriptRepair() = delete;

    struct Outcome {
        MeetingTranscript transcript;
        std::vector<AttributedSegment> restored;  // as they were before the repair
        std::vector<AttributedSegment> dropped;
        bool changed() const { return !restored.empty() || !dropped.empty(); }
    };

    static Outcome repair(const MeetingTranscript& transcript, const std::vector<TurnRecord>& turns, MeetingMode mode,
                          const Vocabulary& vocabulary);
};

}  // namespace LorvanCore
