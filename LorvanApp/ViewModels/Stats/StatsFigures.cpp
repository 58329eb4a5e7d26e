/*
 * Turns the dictation statistics and the stored meetings into finished texts, bar heights and list
 * rows for one chosen window. In compute, a cutoff time selects what counts towards totals and app
 * lists, while a number of days from chartDays sets the reach of the charts; fillBars then scales
 * and labels the bars of both. Numbers and dates pass through a StatsFormat, so the caller picks
 * the locale. The hover and description methods read only the bars that compute left behind, so
 * they need neither the stores nor a calendar.
 */
#include "LorvanApp/ViewModels/Stats/StatsFigures.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/DateFormat.h"

namespace LorvanApp {

using LorvanCore::MeetingStats;

// These words are also what fromRawValue accepts, so a changed word is no longer recognised where
// the old one was kept. allTime leaves the switch by break, which gives the function a return
// value on every path.
std::string StatsWindowRanges::rawValue(StatsWindowRange r) {
    switch (r) {
        case StatsWindowRange::week:
            return "week";
        case StatsWindowRange::month:
            return "month";
        case StatsWindowRange::allTime:
            break;
    }
    return "allTime";
}

// Inverts rawValue by comparing against its result for each case, so the two stay in step without
// a second table. The match is exact: "week" is found, "Week" gives nullopt.
std::optional<StatsWindowRange> StatsWindowRanges::fromRawValue(const std::string& raw) {
    for (auto r : allCases)
        if (rawValue(r) == raw) return r;
    return std::nullopt;
}

std::string StatsWindowRanges::tabTitle(StatsWindowRange r) {
    switch (r) {
        case StatsWindowRange::week:
            return "7 days";
        case StatsWindowRange::month:
            return "30 days";
        case StatsWindowRange::allTime:
            break;
    }
    return "All time";
}

std::optional<StatsWindowRanges::Date> StatsWindowRanges::cutoff(StatsWindowRange r, const platform::Calendar& calendar,
                                                                 Date now) {
    if (r == StatsWindowRange::allTime) return std::nullopt;
    // With now at 15:00 on 10 May, week gives 15:00 on 3 May, so the window touches eight calendar
    // dates, the first and last only in part.
    return calendar.addingDays(r == StatsWindowRange::week ? -7 : -30, now);
}

StatsFormat StatsFormat::system() {
    // std::function copies its lambda along with the StatsFormat, so the formatters sit behind
    // shared_ptr: copies share one formatter instead of each holding its own.
    auto weekday = std::make_shared<platform::DateFormat>(platform::DateFormat::withSkeleton("EEEdMMM"));
    auto date =
        std::make_shared<platform::DateFormat>(platform::DateFormat::Style::medium, platform::DateFormat::Style::none);
    // The system locale is asked again for each number, while the two date formatters are built
    // once, when system() runs.
    return {[](std::int64_t n) { return QLocale::system().toString(static_cast<qlonglong>(n)).toStdString(); },
            [weekday](Date d) { return weekday->string(d); }, [date](Date d) { return date->string(d); }};
}

StatsFormat StatsFormat::forLocale(const std::string& locale, const std::string& timeZoneID) {
    auto weekday =
        std::make_shared<platform::DateFormat>(platform::DateFormat::withSkeleton("EEEdMMM", locale, timeZoneID));
    auto date = std::make_shared<platform::DateFormat>(platform::DateFormat::Style::medium,
                                                       platform::DateFormat::Style::none, locale, timeZoneID);
    // The number text depends on the locale alone; the time zone is used only by the two date
    // formatters.
    const QLocale qlocale(QString::fromStdString(locale));
    return {[qlocale](std::int64_t n) { return qlocale.toString(static_cast<qlonglong>(n)).toStdString(); },
            [weekday](Date d) { return weekday->string(d); }, [date](Date d) { return date->string(d); }};
}

namespace {

// Includes the leading space, so callers append the result straight to the number. Only 1 is
// singular: 0 gives " words", 1 gives " word".
std::string plural(std::int64_t n, const char* word) {
    return std::string(" ") + word + (n == 1 ? "" : "s");
}

// Bars, labels and the clamped peak, the same for both charts.
template <class Count>
void fillBars(StatsFigures::Chart& chart, std::size_t n, const Count& countAt, std::int64_t& peak,
              const platform::Calendar& calendar) {
    // Starting at 1 gives days without activity a usable divisor, and peak is reset for each
    // chart. The caller must already have sized chart.bars to n and set each day, since the labels
    // are read from it. countAt has to return std::int64_t, because std::max takes two values of
    // one type.
    peak = 1;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, countAt(i));
    chart.spacing = StatsFigures::barSpacing(n);
    const std::size_t stride = static_cast<std::size_t>(StatsFigures::labelStride(n));
    for (std::size_t i = 0; i < n; ++i) {
        auto& bar = chart.bars[i];
        bar.count = countAt(i);
        bar.height = StatsFigures::barHeight(bar.count, peak);
        bar.empty = bar.count < 1;
        // Counting back from the last bar means that one always gets a label. With n = 30 the
        // stride is 5, so indexes 29, 24, 19, 14, 9 and 4 are labelled.
        if ((n - 1 - i) % stride == 0) {
            const auto dm = calendar.dayAndMonth(bar.day);
            bar.label = dm ? std::to_string(dm->first) : " ";
        } else {
            bar.label = " ";
        }
    }
}

}  // namespace

std::string StatsFigures::duration(double seconds) {
    if (seconds < 60) return std::to_string(static_cast<long long>(std::trunc(seconds))) + "s";
    if (seconds < 3600) return std::to_string(static_cast<long long>(std::trunc(seconds / 60))) + "m";
    char text[64];
    // Hours are rounded to one decimal: 7000 seconds give "1.9h" and 7100 give "2.0h". snprintf
    // stays within the buffer however large the value.
    std::snprintf(text, sizeof text, "%.1fh", seconds / 3600);
    return text;
}

int StatsFigures::chartDays(StatsWindowRange window, std::optional<Date> first, const platform::Calendar& calendar,
                            Date now) {
    if (window == StatsWindowRange::week) return 7;
    if (window == StatsWindowRange::month) return 30;
    if (!first) return 14;
    const auto d = calendar.daysBetween(*first, now);
    if (!d) return 14;
    // The added 1 counts the first day as well as today: a difference of 20 gives 21 bars. A
    // difference of 0 is raised to 7 and one of 200 is held at 90.
    return static_cast<int>(std::clamp<std::int64_t>(*d + 1, 7, 90));
}

double StatsFigures::barHeight(std::int64_t count, std::int64_t peak) {
    // A bar at the peak is 105 high and the rest are in proportion, but none is lower than 3, so
    // an empty day still shows. With a peak of 200, a count of 50 gives 26.25 and a count of 2
    // gives 3 instead of 1.05. The inner max prevents a division by zero for callers that pass an
    // unclamped peak.
    return std::max(static_cast<double>(count) * 105.0 / static_cast<double>(std::max<std::int64_t>(peak, 1)), 3.0);
}

StatsFigures StatsFigures::compute(const LorvanCore::DictationStats& stats, const MeetingStats::Meetings& transcripts,
                                   StatsWindowRange window, const std::string& userName,
                                   const platform::Calendar& calendar, Date now, const StatsFormat& format) {
    StatsFigures f;
    f.window = window;
    const auto cutoff = StatsWindowRanges::cutoff(window, calendar, now);

    // Dictation.
    const auto usage = stats.usageByApp(cutoff);
    for (const auto& u : usage) {
        f.totalWords += u.words;
        f.totalDictations += u.dictations;
        // Typing time at 40 words a minute less the time spent dictating: 120 words in 60 seconds
        // save 180 - 60 = 120 seconds. The floor of zero applies to each app by itself, so a slow
        // app takes nothing away from the savings of another.
        f.savedSeconds += std::max(0.0, static_cast<double>(u.words) / 40.0 * 60.0 - u.totalSeconds);
    }
    f.dictationEmpty = usage.empty();
    f.dictationTiles = {{"Words", format.grouped(f.totalWords), false},
                        {"Dictations", format.grouped(f.totalDictations), false},
                        {"Time saved", duration(f.savedSeconds), true}};
    const auto firstDay = stats.firstDay();
    const int activityDays = chartDays(window, firstDay, calendar, now);
    switch (window) {
        case StatsWindowRange::week:
            f.dictationChart.title = "Last 7 days";
            break;
        case StatsWindowRange::month:
            f.dictationChart.title = "Last 30 days";
            break;
        case StatsWindowRange::allTime:
            f.dictationChart.title = firstDay ? "Since " + format.abbreviatedDate(*firstDay) : "All time";
            break;
    }
    const auto words = stats.wordsPerDay(activityDays, calendar, now);
    f.dictationChart.bars.resize(words.size());
    // The days go in before fillBars runs, because it takes the label from bar.day. The number of
    // bars follows what wordsPerDay returned, not the number asked for.
    for (std::size_t i = 0; i < words.size(); ++i) f.dictationChart.bars[i].day = words[i].date;
    std::int64_t peak = 1;
    fillBars(
        f.dictationChart, words.size(), [&](std::size_t i) { return words[i].words; }, peak, calendar);
    // Both charts use the same peak variable, so this text has to be built before the second
    // fillBars call overwrites it.
    f.dictationChart.peakText = "peak " + format.grouped(peak) + " words/day";
    // The first app sets the full width, so fractions stay within 1 only while usageByApp puts the
    // largest app first. With 400 and 100 words the rows get 1 and 0.25. The minimum of 1 covers a
    // first app without words.
    const double scale = usage.empty() ? 1.0 : static_cast<double>(std::max<std::int64_t>(usage.front().words, 1));
    for (const auto& u : usage)
        f.dictationApps.push_back(
            {u.app,
             format.grouped(u.words) + " words · " + std::to_string(u.dictations) + plural(u.dictations, "dictation"),
             static_cast<double>(u.words) / scale, false});
    f.dictationAppsToggle =
        "By app · " + std::to_string(f.dictationApps.size()) + plural(static_cast<std::int64_t>(usage.size()), "app");

    // Meetings.
    f.meetings = MeetingStats::summary(transcripts, cutoff, userName);
    f.meetingsEmpty = f.meetings.meetings == 0;
    f.meetingTiles = {{"Meetings", format.grouped(f.meetings.meetings), false},
                      {"Total", duration(f.meetings.seconds), false},
                      {"Average", duration(f.meetings.averageSeconds()), false},
                      {"You spoke", "–", true}};
    // The dash set above stays when no share is known. Index 3 is the "You spoke" tile, so
    // reordering the tiles means changing it here too. A share of 0.426 reads "43 %".
    if (f.meetings.yourShare)
        f.meetingTiles[3].value =
            std::to_string(static_cast<long long>(std::round(*f.meetings.yourShare * 100))) + " %";
    // Looks through all transcripts for the earliest start, so their order does not matter, but
    // none of the pointers may be null. Without transcripts it stays empty, and chartDays falls
    // back to 14 days for all time.
    std::optional<Date> earliest;
    for (const auto* t : transcripts)
        if (!earliest || t->startedAt < *earliest) earliest = t->startedAt;
    const int meetingDays = chartDays(window, earliest, calendar, now);
    const auto perDay = MeetingStats::perDay(transcripts, meetingDays, calendar, now);
    f.meetingChart.title = "Meetings per day";
    f.meetingChart.bars.resize(perDay.size());
    for (std::size_t i = 0; i < perDay.size(); ++i) {
        f.meetingChart.bars[i].day = perDay[i].date;
        f.meetingChart.bars[i].seconds = perDay[i].seconds;
    }
    fillBars(
        f.meetingChart, perDay.size(), [&](std::size_t i) { return perDay[i].meetings; }, peak, calendar);
    f.meetingChart.peakText = "most " + std::to_string(peak) + " a day";
    const auto byApp = MeetingStats::byApp(transcripts, cutoff);
    // The largest row is searched for here, so byApp may return any order. Starting at 1 keeps the
    // division valid when no row lasted a second.
    double most = 1;
    std::int64_t named = 0;
    for (const auto& row : byApp) {
        most = std::max(most, row.seconds);
        if (row.app) ++named;
    }
    // The list appears only when at least one row has an app name. Rows without one are then shown
    // muted, but not counted in the toggle: two named rows and one unnamed give three rows and "2
    // apps".
    if (named > 0) {
        for (const auto& row : byApp)
            f.meetingApps.push_back(
                {row.app.value_or("Earlier meetings"),
                 std::to_string(row.meetings) + plural(row.meetings, "meeting") + " · " + duration(row.seconds),
                 row.seconds / most, !row.app});
        f.meetingAppsToggle = "By app · " + std::to_string(named) + plural(named, "app");
    }
    return f;
}

std::optional<std::pair<std::string, std::string>> StatsFigures::dictationHover(std::optional<int> index,
                                                                                const StatsFormat& format) const {
    // The index may be older than the bars: 20 is valid for a 30-day chart but not after a switch
    // to 7 days, and then gives no text.
    if (!index || *index < 0 || *index >= static_cast<int>(dictationChart.bars.size())) return std::nullopt;
    const auto& bar = dictationChart.bars[static_cast<std::size_t>(*index)];
    return std::pair{format.dayOfWeek(bar.day), format.grouped(bar.count) + plural(bar.count, "word")};
}

std::optional<std::pair<std::string, std::string>> StatsFigures::meetingHover(std::optional<int> index,
                                                                              const StatsFormat& format) const {
    if (!index || *index < 0 || *index >= static_cast<int>(meetingChart.bars.size())) return std::nullopt;
    const auto& bar = meetingChart.bars[static_cast<std::size_t>(*index)];
    if (bar.count == 0) return std::pair{format.dayOfWeek(bar.day), std::string("No meetings")};
    return std::pair{format.dayOfWeek(bar.day),
                     std::to_string(bar.count) + plural(bar.count, "meeting") + " · " + duration(bar.seconds)};
}

std::string StatsFigures::dictationBarDescription(int index, const StatsFormat& format) const {
    // at() throws std::out_of_range for an index without a bar; a negative one becomes a huge
    // size_t and throws as well. Callers check the range first.
    const auto& bar = dictationChart.bars.at(static_cast<std::size_t>(index));
    return format.abbreviatedDate(bar.day) + ": " + std::to_string(bar.count) + " words";
}

std::string StatsFigures::meetingBarDescription(int index, const StatsFormat& format) const {
    // The same precondition holds here, against the bars of the meeting chart.
    const auto& bar = meetingChart.bars.at(static_cast<std::size_t>(index));
    return format.abbreviatedDate(bar.day) + ": " + std::to_string(bar.count) + " meetings";
}

}  // namespace LorvanApp
