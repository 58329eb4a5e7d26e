/*
 * Checks the statistics shown to a user, from raw dictation and meeting records to finished tile
 * values, chart bars and hover texts, and then the pane model that keeps those results between
 * reads. The helpers place records relative to one fixed moment, and figuresOf passes that moment,
 * a UTC calendar and a US English format to the computation, so exact strings can be expected.
 * Bars run from the oldest day to today: in a 7-day chart index 6 is today.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LorvanApp/ViewModels/Stats/StatsFigures.h"
#include "LorvanApp/ViewModels/Stats/StatsPaneModel.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/foundation/VirtualClock.h"

namespace LorvanApp {
namespace {

using namespace std::chrono_literals;
using Date = StatsFigures::Date;
using LorvanCore::DictationRecord;
using LorvanCore::DictationStats;
using LorvanCore::MeetingTranscript;

// Friday 2024-04-05, 15:00 in UTC, the calendar of these tests.
const Date statsNow{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 15h};
const platform::Calendar statsUTC("UTC");

StatsFormat statsFormat() {
    return StatsFormat::forLocale("en_US", "UTC");
}

// One dictation of `words` words into `app`, `daysAgo` days before now, that took `seconds`.
void dictate(DictationStats& stats, int daysAgo, const std::string& app, int words, double seconds = 0) {
    DictationRecord r;
    r.id = platform::UUID::random();
    r.date = statsNow - daysAgo * 24h;
    r.targetApp = app;
    r.latencyMs = seconds * 1000;
    for (int i = 0; i < words; ++i) r.text += (i ? " w" : "w");
    stats.add(r, statsUTC);
}

MeetingTranscript statsMeetingAt(Date startedAt, double duration, std::optional<std::string> app) {
    return LorvanCore::testing::TranscriptBuilder().startedAt(startedAt).duration(duration).app(std::move(app));
}

StatsFigures figuresOf(const DictationStats& stats, const std::vector<MeetingTranscript>& meetings,
                       StatsWindowRange window, const std::string& userName = "") {
    return StatsFigures::compute(stats, LorvanCore::MeetingStats::pointers(meetings), window, userName, statsUTC,
                                 statsNow, statsFormat());
}

TEST(StatsFigures, DurationFormat) {
    // Below an hour values are cut down, not rounded: 59.9 s stays "59s" and 3599 s stays "59m".
    // From 3600 s on the unit is hours with one decimal, so 5400 s is "1.5h".
    const std::pair<double, const char*> rows[] = {{0, "0s"},     {59.9, "59s"},  {60, "1m"},
                                                   {3599, "59m"}, {3600, "1.0h"}, {5400, "1.5h"}};
    for (const auto& [seconds, text] : rows) EXPECT_EQ(StatsFigures::duration(seconds), text) << seconds;
}

TEST(StatsFigures, WindowsCutOffAtTheTimeOfDay) {
    EXPECT_EQ(StatsWindowRanges::cutoff(StatsWindowRange::week, statsUTC, statsNow), statsNow - 7 * 24h);
    EXPECT_EQ(StatsWindowRanges::cutoff(StatsWindowRange::month, statsUTC, statsNow), statsNow - 30 * 24h);
    EXPECT_EQ(StatsWindowRanges::cutoff(StatsWindowRange::allTime, statsUTC, statsNow), std::nullopt);
    EXPECT_EQ(StatsWindowRanges::tabTitle(StatsWindowRange::month), "30 days");

    // A meeting seven days ago at a later hour counts in the week's figures but has no bar; a dictation
    // that day counts in neither (its entry is that day's midnight).
    DictationStats stats;
    // With now at Apr 5, 15:00 the cutoff is Mar 29, 15:00. The meeting starts at 16:00 that day
    // and is inside; the dictation's entry stands at 00:00 and is outside. The bars cover Mar 30
    // to Apr 5, so none of them can show the meeting.
    dictate(stats, 7, "Mail", 10);
    const auto f = figuresOf(stats, {statsMeetingAt(statsNow - 7 * 24h + 1h, 600, "Zoom")}, StatsWindowRange::week);
    EXPECT_TRUE(f.dictationEmpty);
    EXPECT_EQ(f.meetings.meetings, 1);
    EXPECT_EQ(f.meetingTiles[1].value, "10m");
    ASSERT_EQ(f.meetingChart.bars.size(), 7u);
    for (const auto& bar : f.meetingChart.bars) EXPECT_EQ(bar.count, 0);
}

TEST(StatsFigures, ChartLengthsForAllTime) {
    struct Row {
        std::optional<int> firstDaysAgo;
        int days;
    };
    // The count includes both the first day and today and is held between 7 and 90: 0 days ago
    // gives 1, raised to 7; 7 days ago gives 8; 200 days ago gives 201, cut to 90.
    const Row rows[] = {{std::nullopt, 14}, {0, 7}, {6, 7}, {7, 8}, {89, 90}, {200, 90}};
    for (const auto& r : rows) {
        std::optional<Date> first;
        if (r.firstDaysAgo) first = statsUTC.startOfDay(statsNow - *r.firstDaysAgo * 24h);
        EXPECT_EQ(StatsFigures::chartDays(StatsWindowRange::allTime, first, statsUTC, statsNow), r.days);
    }
    EXPECT_EQ(StatsFigures::chartDays(StatsWindowRange::week, std::nullopt, statsUTC, statsNow), 7);
    EXPECT_EQ(StatsFigures::chartDays(StatsWindowRange::month, std::nullopt, statsUTC, statsNow), 30);

    // 200 days of history: a 90-day chart while "Words" counts all of it.
    DictationStats stats;
    dictate(stats, 200, "Mail", 5);
    dictate(stats, 0, "Mail", 7);
    const auto f = figuresOf(stats, {}, StatsWindowRange::allTime);
    EXPECT_EQ(f.dictationChart.bars.size(), 90u);
    EXPECT_EQ(f.totalWords, 12);
    EXPECT_EQ(f.dictationChart.title, "Since Sep 18, 2023");
    EXPECT_EQ(f.dictationTiles[0].value, "12");

    // The first dictation today: a 7-day chart titled with today's date.
    DictationStats today;
    dictate(today, 0, "Mail", 4);
    const auto first = figuresOf(today, {}, StatsWindowRange::allTime);
    EXPECT_EQ(first.dictationChart.bars.size(), 7u);
    EXPECT_EQ(first.dictationChart.title, "Since Apr 5, 2024");

    // No statistics: the empty note; the chart would be 14 days titled "All time".
    const auto none = figuresOf({}, {}, StatsWindowRange::allTime);
    EXPECT_TRUE(none.dictationEmpty);
    EXPECT_EQ(none.dictationChart.title, "All time");
    EXPECT_EQ(none.dictationChart.bars.size(), 14u);
    EXPECT_TRUE(none.meetingsEmpty);
    // An empty chart takes 1 as its peak, which keeps the division in the bar heights away from
    // zero.
    EXPECT_EQ(none.dictationChart.peakText, "peak 1 words/day");
    EXPECT_EQ(none.meetingChart.peakText, "most 1 a day");
}

TEST(StatsFigures, LabelStridesAndSpacing) {
    struct Row {
        std::size_t days;
        int stride, spacing;
    };
    // The rows stand on the limits: every day is labelled up to 14 days, every fifth up to 35 and
    // every tenth at 36, where the gap between bars also drops from 5 to 2.
    const Row rows[] = {{7, 1, 5}, {14, 1, 5}, {15, 5, 5}, {30, 5, 5}, {35, 5, 5}, {36, 10, 2}, {90, 10, 2}};
    for (const auto& r : rows) {
        EXPECT_EQ(StatsFigures::labelStride(r.days), r.stride) << r.days;
        EXPECT_EQ(StatsFigures::barSpacing(r.days), r.spacing) << r.days;
    }
    DictationStats stats;
    dictate(stats, 0, "Mail", 3);
    const auto month = figuresOf(stats, {}, StatsWindowRange::month);
    ASSERT_EQ(month.dictationChart.bars.size(), 30u);
    // Labels are counted back from today, so the last bar has one. With a stride of 5, indexes 29,
    // 24 and 4 show Apr 5, Mar 31 and Mar 11; index 0 is 29 bars away, no multiple of 5, and gets
    // a single space.
    EXPECT_EQ(month.dictationChart.bars[29].label, "5");  // today
    EXPECT_EQ(month.dictationChart.bars[24].label, "31");
    EXPECT_EQ(month.dictationChart.bars[28].label, " ");
    EXPECT_EQ(month.dictationChart.bars[4].label, "11");
    EXPECT_EQ(month.dictationChart.bars[0].label, " ");
}

TEST(StatsFigures, BarsScaleToThePeakWithAStub) {
    // Height is count / peak × 105 with a floor of 3, so a day with few words or none still shows:
    // 1 of 1000 would be 0.105 and becomes 3.
    EXPECT_EQ(StatsFigures::barHeight(0, 1), 3);
    EXPECT_EQ(StatsFigures::barHeight(50, 100), 52.5);
    EXPECT_EQ(StatsFigures::barHeight(100, 100), 105);
    EXPECT_EQ(StatsFigures::barHeight(1, 1000), 3);

    DictationStats stats;
    dictate(stats, 0, "Mail", 1200);
    dictate(stats, 2, "Mail", 600);
    const auto f = figuresOf(stats, {}, StatsWindowRange::week);
    EXPECT_EQ(f.dictationChart.peakText, "peak 1,200 words/day");
    EXPECT_EQ(f.dictationChart.bars[6].height, 105);
    EXPECT_EQ(f.dictationChart.bars[4].height, 52.5);
    EXPECT_TRUE(f.dictationChart.bars[5].empty);
    EXPECT_EQ(f.dictationChart.bars[5].height, 3);

    const auto hover = f.dictationHover(6, statsFormat());
    ASSERT_TRUE(hover);
    EXPECT_EQ(hover->first, "Fri, Apr 5");
    EXPECT_EQ(hover->second, "1,200 words");
    // Index 7 is one past the last bar and -1 lies before the first; both give no hover instead of
    // reading outside the bars.
    EXPECT_EQ(f.dictationHover(7, statsFormat()), std::nullopt);
    EXPECT_EQ(f.dictationHover(-1, statsFormat()), std::nullopt);
    EXPECT_EQ(f.dictationBarDescription(6, statsFormat()), "Apr 5, 2024: 1200 words");
}

TEST(StatsFigures, TimeSavedAndAppList) {
    DictationStats stats;
    dictate(stats, 1, "Mail", 100, 30);  // 150 s of typing, 30 s taken: 120 s saved
    dictate(stats, 1, "Slow", 50, 500);  // slower than typing: adds nothing
    const auto f = figuresOf(stats, {}, StatsWindowRange::allTime);
    // The 50 words count as 75 s of typing, 425 s less than the 500 s taken. Subtracting that
    // would make the total negative, so the slow dictation counts as 0.
    EXPECT_EQ(f.savedSeconds, 120);
    EXPECT_EQ(f.dictationTiles[2].value, "2m");
    EXPECT_TRUE(f.dictationTiles[2].prominent);
    ASSERT_EQ(f.dictationApps.size(), 2u);
    EXPECT_EQ(f.dictationApps[0].detail, "100 words · 1 dictation");
    // Fractions are relative to the app with the most words, not to the total: 50 of 100 is 0.5,
    // where a share of all 150 words would be a third.
    EXPECT_EQ(f.dictationApps[0].fraction, 1);
    EXPECT_EQ(f.dictationApps[1].fraction, 0.5);
    EXPECT_EQ(f.dictationAppsToggle, "By app · 2 apps");

    DictationStats one;
    dictate(one, 0, "Mail", 3);
    dictate(one, 0, "Mail", 3);
    const auto single = figuresOf(one, {}, StatsWindowRange::allTime);
    EXPECT_EQ(single.dictationAppsToggle, "By app · 1 app");
    EXPECT_EQ(single.dictationApps[0].detail, "6 words · 2 dictations");
}

TEST(StatsFigures, MeetingTilesShareAndAppRows) {
    auto spoken = [](double share) {
        MeetingTranscript t = statsMeetingAt(statsNow - 1h, 5400, "Zoom");
        t.segments = {{0, share * 100, "a", "Greta", LorvanCore::AttributionSource::voiceSeparation},
                      {share * 100, 100, "b", "Ann", LorvanCore::AttributionSource::voiceSeparation}};
        return t;
    };
    // 5400 + 1800 s is 2.0h, the mean of the two is 1.0h, and 12.5 % rounds up to "13 %". The
    // second meeting has no segments and so does not lower the share.
    auto f = figuresOf({}, {spoken(0.125), statsMeetingAt(statsNow - 2h, 1800, std::nullopt)}, StatsWindowRange::week,
                       "Greta");
    EXPECT_EQ(f.meetingTiles[0].value, "2");
    EXPECT_EQ(f.meetingTiles[1].value, "2.0h");
    EXPECT_EQ(f.meetingTiles[2].value, "1.0h");
    EXPECT_EQ(f.meetingTiles[3].value, "13 %");
    ASSERT_EQ(f.meetingApps.size(), 2u);
    EXPECT_EQ(f.meetingApps[0].detail, "1 meeting · 1.5h");
    EXPECT_EQ(f.meetingApps[1].name, "Earlier meetings");
    EXPECT_TRUE(f.meetingApps[1].muted);
    // The row for meetings without an app is measured against the longest row, 1800 of 5400 s, and
    // the toggle's count leaves it out: 1 app for two rows.
    EXPECT_EQ(f.meetingApps[1].fraction, 1.0 / 3);
    EXPECT_EQ(f.meetingAppsToggle, "By app · 1 app");
    const auto hover = f.meetingHover(6, statsFormat());
    ASSERT_TRUE(hover);
    EXPECT_EQ(hover->second, "2 meetings · 2.0h");
    EXPECT_EQ(f.meetingHover(5, statsFormat())->second, "No meetings");

    // Nobody identified (both labels of the unidentified speaker): "–", though the user is named.
    MeetingTranscript unknown = statsMeetingAt(statsNow - 1h, 60, "Zoom");
    unknown.segments = {{0, 30, "a", "Not yet identified", LorvanCore::AttributionSource::unknown},
                        {30, 60, "b", "Noch nicht zugeordnet", LorvanCore::AttributionSource::unknown}};
    EXPECT_EQ(figuresOf({}, {unknown}, StatsWindowRange::week, "Greta").meetingTiles[3].value, "–");

    // The user never spoke: "–"; meetings of unnamed applications only: no list and no toggle.
    f = figuresOf({}, {statsMeetingAt(statsNow - 1h, 60, std::nullopt)}, StatsWindowRange::week, "Greta");
    EXPECT_EQ(f.meetingTiles[3].value, "–");
    EXPECT_EQ(f.meetingAppsToggle, std::nullopt);
    EXPECT_TRUE(f.meetingApps.empty());
    EXPECT_FALSE(f.meetingsEmpty);
}

// A read computes the figures only when none are kept for the current window, stores and minute.
// The five expected computations are the first read, the month, the week again (its earlier
// figures are not reused), the announced store change and the passed minute.
TEST(StatsPaneModel, FiguresAreKeptUntilAStoreTheWindowOrTheMinuteChanges) {
    DictationStats stats;
    dictate(stats, 0, "Mail", 10);
    std::vector<LorvanCore::StoredTranscript> stored;
    platform::VirtualClock clock(statsNow);
    // The lambdas refer to the local stores, which are declared before the pane and so outlive it.
    // Without the explicit reference return types each of the first two would return a copy of its
    // store.
    StatsPaneModel pane({[&]() -> const DictationStats& { return stats; },
                         [&]() -> const std::vector<LorvanCore::StoredTranscript>& { return stored; },
                         [] { return std::string("Greta"); }},
                        clock.absolute(), statsUTC, statsFormat());
    QSignalSpy hover(&pane, &StatsPaneModel::hoverChanged);
    EXPECT_EQ(pane.dictationTiles().size(), 3);
    EXPECT_EQ(pane.computations(), 1);

    // Moving from day 3 to day 4: leaving 3 after entering 4 keeps 4; leaving the chart shows the peak.
    pane.enterDay(3);
    pane.enterDay(4);
    pane.leaveDay(3);
    EXPECT_EQ(pane.hoveredDay(), 4);
    (void)pane.dictationHoverDate();
    pane.leaveDay(4);
    EXPECT_TRUE(pane.dictationHoverDate().isEmpty());
    EXPECT_EQ(pane.dictationPeak(), "peak 10 words/day");
    EXPECT_EQ(pane.computations(), 1);
    // Four calls but three signals: leaving day 3 while day 4 is hovered changes nothing.
    EXPECT_EQ(hover.count(), 3);

    // A hovered day of the month chart beyond the week's chart counts as none after the switch.
    pane.setWindow("month");
    pane.enterDay(20);
    EXPECT_FALSE(pane.dictationHoverDate().isEmpty());
    pane.setWindow("week");
    EXPECT_TRUE(pane.dictationHoverDate().isEmpty());
    EXPECT_EQ(pane.computations(), 3);

    pane.storesChanged();
    (void)pane.meetingTiles();
    // 61 s passes into the next minute, so the first of the two reads after it computes and the
    // second reuses the result.
    clock.advance(61s);
    (void)pane.meetingTiles();
    (void)pane.meetingTiles();
    EXPECT_EQ(pane.computations(), 5);

    // A preview's expanded switch shows both lists open whatever is clicked.
    pane.setPreviewExpanded(true);
    pane.setShowsDictationApps(false);
    EXPECT_TRUE(pane.showsDictationApps());
    EXPECT_TRUE(pane.showsMeetingApps());
}

}  // namespace
}  // namespace LorvanApp
