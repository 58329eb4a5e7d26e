#pragma once
#include <set>
#include <string>
#include <vector>

#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/TurnRecord.h"

namespace LorvanCore {

// Two checks over the current turns of a live meeting.
struct MeetingInsight {
    MeetingInsight() = delete;

    // Overlap in milliseconds from which two turns count as overlapping.
    static constexpr std::int64_t overlapMs = 400;

    // Ids of turns that overlap a turn of another track or speaker by at least `overlapMs`.
    static std::set<std::string> overlapping(const std::vector<TurnRecord>& turns);
    // In person, after three minutes, more than five settled turns all on one speaker: separation is stuck.
    static bool separationLooksStuck(const std::vector<TurnRecord>& turns, MeetingMode mode, double elapsed);
};

}  // namespace LorvanCore
