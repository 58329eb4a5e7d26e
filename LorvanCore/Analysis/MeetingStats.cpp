#include "LorvanCore/Analysis/MeetingStats.h"

#include <algorithm>
#include <map>

#include "LorvanCore/Live/TranscriptLabels.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

bool inWindow(const MeetingTranscript& meeting, const std::optional<MeetingStats::Date>& since) {
    return !since || meeting.startedAt >= *since;
}

}  // namespace

MeetingStats MeetingStats::summary(const std::vector<MeetingTranscript>& meetings, std::optional<Date> since,
                                   const std::string& userName) {
    const std::string name = platform::text::lowercased(platform::text::trimmingSpacesAndTabs(userName));
    MeetingStats stats;
    double identified = 0, yours = 0;
    for (const auto& meeting : meetings) {
        if (!inWindow(meeting, since)) continue;
        ++stats.meetings;
        stats.seconds += meeting.duration;
        for (const auto& segment : meeting.segments) {
            if (TranscriptLabels::isUnidentified(segment.speaker)) continue;
            const double d = std::max(segment.end - segment.start, 0.0);
            identified += d;
            if (segment.source == AttributionSource::localMicrophone ||
                (!name.empty() && platform::text::lowercased(segment.speaker) == name))
                yours += d;
        }
    }
    if (identified > 0 && yours > 0) stats.yourShare = yours / identified;
    return stats;
}

std::vector<MeetingStats::AppEntry> MeetingStats::byApp(const std::vector<MeetingTranscript>& meetings,
                                                        std::optional<Date> since) {
    std::vector<AppEntry> entries;
    for (const auto& meeting : meetings) {
        if (!inWindow(meeting, since)) continue;
        std::optional<std::string> app = meeting.app && !meeting.app->empty() ? meeting.app : std::nullopt;
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const AppEntry& e) { return e.app == app; });
        if (entry == entries.end()) entry = entries.insert(entries.end(), AppEntry{std::move(app), 0, 0});
        ++entry->meetings;
        entry->seconds += meeting.duration;
    }
    std::sort(entries.begin(), entries.end(), [](const AppEntry& a, const AppEntry& b) {
        if (a.app.has_value() != b.app.has_value()) return a.app.has_value();
        if (a.seconds != b.seconds) return a.seconds > b.seconds;
        return a.app < b.app;
    });
    return entries;
}

std::vector<MeetingStats::DayEntry> MeetingStats::perDay(const std::vector<MeetingTranscript>& meetings, int days,
                                                         const platform::Calendar& calendar, Date now) {
    const int count = std::max(days, 1);
    const Date today = calendar.startOfDay(now);
    std::vector<DayEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int back = count - 1; back >= 0; --back)
        entries.push_back(DayEntry{calendar.addingDays(-back, today).value_or(today), 0, 0});
    for (const auto& meeting : meetings) {
        const Date day = calendar.startOfDay(meeting.startedAt);
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const DayEntry& e) { return e.date == day; });
        if (entry == entries.end()) continue;
        ++entry->meetings;
        entry->seconds += meeting.duration;
    }
    return entries;
}

}  // namespace LorvanCore
