#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Transcript/AttributedSegment.h"

namespace LorvanCore {

// The finished record of one meeting: who spoke when and what, with the notes written about it. A
// plain value; every change makes a new value that is written again.
struct MeetingTranscript {
    using Date = std::chrono::system_clock::time_point;

    // The `app` of a meeting recorded without a call.
    static constexpr std::string_view inPerson = "In person";

    std::optional<std::string> id;  // the recording folder's name; absent in the oldest transcripts
    std::string title;
    Date startedAt;
    double duration = 0;  // seconds
    std::vector<std::string> participants;
    std::vector<AttributedSegment> segments;
    std::optional<std::string> summary;  // Markdown notes; cleared when speakers are corrected
    std::optional<std::string> app;

    // Gives the trimmed name `to` to the segments at `segmentIndices`, or, without indices, to every
    // segment spoken by `from`; marks them manual, rebuilds the participants from the segments and
    // drops the summary. A blank name changes nothing at all.
    void correctSpeaker(const std::string& from, const std::string& to,
                        const std::optional<std::vector<int>>& segmentIndices = std::nullopt);
    // The share of segments whose speaker some evidence decided, 0 to 1; 0 without segments.
    double attributionCoverage() const;
};

// The transcript record's dates: internet date-time in UTC to the whole second ("2024-04-05T09:30:00Z").
std::string transcriptDateText(MeetingTranscript::Date date);

// The JSON record: keys sorted at every level (nlohmann's object is a sorted map), whole numbers without
// a fraction, an absent optional without its key; a number that is not finite throws. Reading is
// strict: every required key with its type, "startedAt" with a zone and no fraction of a second, a
// known source; anything else throws std::invalid_argument or nlohmann's error.
void to_json(nlohmann::json& j, const MeetingTranscript& t);
void from_json(const nlohmann::json& j, MeetingTranscript& t);

}  // namespace LorvanCore
