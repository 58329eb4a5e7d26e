#pragma once
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/Calendar.h"

namespace LorvanCore {

// The figures of the statistics pane over the stored meetings: how many and how long, the user's share of
// the identified speech, the meetings per application and a per-day series.
struct MeetingStats {
    using Date = MeetingTranscript::Date;

    int meetings = 0;
    double seconds = 0;  // the meetings' lengths, not the time anybody spoke
    std::optional<double> yourShare;

    double averageSeconds() const { return meetings == 0 ? 0 : seconds / meetings; }
    bool operator==(const MeetingStats&) const = default;

    struct AppEntry {
        std::optional<std::string> app;  // none for meetings without an application name
        int meetings = 0;
        double seconds = 0;
        bool operator==(const AppEntry&) const = default;
    };
    struct DayEntry {
        Date date;  // the start of a calendar day
        int meetings = 0;
        double seconds = 0;
        bool operator==(const DayEntry&) const = default;
    };

    // The meetings starting at or after `since` (all without it). The user's speech is every microphone
    // segment and every segment labelled with the user's name (ignoring case and surrounding spaces).
    static MeetingStats summary(const std::vector<MeetingTranscript>& meetings, std::optional<Date> since,
                                const std::string& userName);
    // Named applications first, then by time (longest first), then by name; the unnamed group last.
    static std::vector<AppEntry> byApp(const std::vector<MeetingTranscript>& meetings, std::optional<Date> since);
    // `days` entries (at least one), oldest first, ending with the day of `now`; meetings on other days
    // are not counted.
    static std::vector<DayEntry> perDay(const std::vector<MeetingTranscript>& meetings, int days,
                                        const platform::Calendar& calendar, Date now);
};

}  // namespace LorvanCore
