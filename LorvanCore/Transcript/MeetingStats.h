#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/Calendar.h"

namespace LorvanCore {

// The statistics pane's meeting figures, derived from the stored meetings on every call; nothing is kept.
struct MeetingStats {
    using Date = std::chrono::system_clock::time_point;

    struct AppRow {
        std::optional<std::string> app;  // none gathers meetings without an application name
        std::int64_t meetings = 0;
        double seconds = 0;
        bool operator==(const AppRow&) const = default;
    };
    struct DayRow {
        Date date;  // the start of a calendar day
        std::int64_t meetings = 0;
        double seconds = 0;
        bool operator==(const DayRow&) const = default;
    };

    std::int64_t meetings = 0;
    double seconds = 0;
    std::optional<double> yourShare;  // of the identified speech, 0 to 1

    double averageSeconds() const { return meetings > 0 ? seconds / static_cast<double>(meetings) : 0; }
    bool operator==(const MeetingStats&) const = default;

    // The stored meetings are read in place: the pane asks on every redraw, and copying them would cost
    // more than the figures.
    using Meetings = std::vector<const MeetingTranscript*>;
    static Meetings pointers(const std::vector<MeetingTranscript>& transcripts);

    // The meetings started at or after `since` (all without it), with the user's share of the speech
    // whose speaker is known: microphone segments, and segments labelled with the user's name.
    static MeetingStats summary(const Meetings& transcripts, std::optional<Date> since, const std::string& userName);
    // Named applications first, then by seconds (most first), then by name in code-point order.
    static std::vector<AppRow> byApp(const Meetings& transcripts, std::optional<Date> since);
    // max(days, 1) rows ending with today, oldest first; meetings on other days are left out.
    static std::vector<DayRow> perDay(const Meetings& transcripts, std::int64_t days,
                                      const platform::Calendar& calendar, Date now);
};

}  // namespace LorvanCore
