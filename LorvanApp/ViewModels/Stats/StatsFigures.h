#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Dictation/DictationStats.h"
#include "LorvanCore/Transcript/MeetingStats.h"
#include "platform/foundation/Calendar.h"

namespace LorvanApp {

// The statistics pane's time windows, in the order of its tabs.
enum class StatsWindowRange { week, month, allTime };

struct StatsWindowRanges {
    StatsWindowRanges() = delete;
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::array<StatsWindowRange, 3> allCases{StatsWindowRange::week, StatsWindowRange::month,
                                                              StatsWindowRange::allTime};
    static std::string rawValue(StatsWindowRange r);
    static std::optional<StatsWindowRange> fromRawValue(const std::string& raw);
    static std::string tabTitle(StatsWindowRange r);
    // 7 or 30 calendar days before now, the time of day kept; none for all time.
    static std::optional<Date> cutoff(StatsWindowRange r, const platform::Calendar& calendar, Date now);
};

// The locale's number and date texts the figures use; the system's by default.
struct StatsFormat {
    using Date = std::chrono::system_clock::time_point;
    std::function<std::string(std::int64_t)> grouped;  // "12,345"
    std::function<std::string(Date)> dayOfWeek;        // weekday, day and month, abbreviated: "Fri, Apr 5"
    std::function<std::string(Date)> abbreviatedDate;  // "Apr 5, 2024"

    static StatsFormat system();
    static StatsFormat forLocale(const std::string& locale, const std::string& timeZoneID);
};

// Every figure, series and text of the statistics pane for one window, from the dictation statistics
// and the stored meetings. Hover texts are made on demand from the bars, so moving the pointer asks
// for one day's text and nothing is walked again.
struct StatsFigures {
    using Date = std::chrono::system_clock::time_point;

    struct Tile {
        std::string label;
        std::string value;
        bool prominent = false;
    };
    struct Bar {
        Date day;
        std::int64_t count = 0;  // words, or meetings
        double seconds = 0;      // meeting charts only
        double height = 0;
        std::string label;  // the day of the month on labelled days, else one space
        bool empty = false;
    };
    struct Chart {
        std::string title;
        std::string peakText;
        int spacing = 5;
        std::vector<Bar> bars;
    };
    struct AppRow {
        std::string name;
        std::string detail;
        double fraction = 0;
        bool muted = false;
    };

    StatsWindowRange window = StatsWindowRange::allTime;

    std::int64_t totalWords = 0;
    std::int64_t totalDictations = 0;
    double savedSeconds = 0;
    bool dictationEmpty = true;
    std::vector<Tile> dictationTiles;
    Chart dictationChart;
    std::string dictationAppsToggle;
    std::vector<AppRow> dictationApps;

    LorvanCore::MeetingStats meetings;
    bool meetingsEmpty = true;
    std::vector<Tile> meetingTiles;
    Chart meetingChart;
    std::optional<std::string> meetingAppsToggle;  // none when no meeting application has a name
    std::vector<AppRow> meetingApps;

    static StatsFigures compute(const LorvanCore::DictationStats& stats,
                                const LorvanCore::MeetingStats::Meetings& meetings, StatsWindowRange window,
                                const std::string& userName, const platform::Calendar& calendar, Date now,
                                const StatsFormat& format);

    // "59s", "59m", "1.5h".
    static std::string duration(double seconds);
    // 7, 30, or for all time the days since the first, 7 to 90 (14 without a first day).
    static int chartDays(StatsWindowRange window, std::optional<Date> first, const platform::Calendar& calendar,
                         Date now);
    static double barHeight(std::int64_t count, std::int64_t peak);
    static int barSpacing(std::size_t days) { return days < 36 ? 5 : 2; }
    static int labelStride(std::size_t days) { return days < 15 ? 1 : days < 36 ? 5 : 10; }

    // The header of a chart with day `index` hovered: the date and the value; none for an index outside it.
    std::optional<std::pair<std::string, std::string>> dictationHover(std::optional<int> index,
                                                                      const StatsFormat& format) const;
    std::optional<std::pair<std::string, std::string>> meetingHover(std::optional<int> index,
                                                                    const StatsFormat& format) const;
    std::string dictationBarDescription(int index, const StatsFormat& format) const;
    std::string meetingBarDescription(int index, const StatsFormat& format) const;
};

}  // namespace LorvanApp
