#include <gtest/gtest.h>

#include "LorvanCore/Transcript/MeetingStats.h"

namespace LorvanCore {
namespace {

using namespace std::chrono_literals;
using StatsDate = MeetingStats::Date;

// 2024-04-05 10:00 UTC.
const StatsDate statsFriday{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 10h};

AttributedSegment statsSegment(double start, double end, std::string speaker,
                               AttributionSource source = AttributionSource::voiceSeparation) {
    return {start, end, "text", std::move(speaker), source};
}

MeetingTranscript statsMeeting(StatsDate startedAt, double duration, std::optional<std::string> app = std::nullopt,
                               std::vector<AttributedSegment> segments = {}) {
    MeetingTranscript t;
    t.startedAt = startedAt;
    t.duration = duration;
    t.app = std::move(app);
    t.segments = std::move(segments);
    return t;
}

TEST(MeetingStats, NoMeetingsGiveZerosAndNoShare) {
    const auto stats = MeetingStats::summary(MeetingStats::Meetings{}, std::nullopt, "Greta");
    EXPECT_EQ(stats, MeetingStats{});
    EXPECT_EQ(stats.averageSeconds(), 0);
    EXPECT_TRUE(MeetingStats::byApp(MeetingStats::Meetings{}, std::nullopt).empty());
    const auto days = MeetingStats::perDay(MeetingStats::Meetings{}, 7, platform::Calendar("UTC"), statsFriday);
    ASSERT_EQ(days.size(), 7u);
    for (const auto& d : days) EXPECT_EQ(d.meetings, 0);
}

TEST(MeetingStats, CutOffCountsAMeetingThatStartsExactlyAtIt) {
    const std::vector<MeetingTranscript> all{statsMeeting(statsFriday, 600), statsMeeting(statsFriday - 1s, 300)};
    const auto stats = MeetingStats::summary(MeetingStats::pointers(all), statsFriday, "");
    EXPECT_EQ(stats.meetings, 1);
    EXPECT_EQ(stats.seconds, 600);
    EXPECT_EQ(MeetingStats::summary(MeetingStats::pointers(all), std::nullopt, "").averageSeconds(), 450);
}

TEST(MeetingStats, ShareOfTheIdentifiedSpeech) {
    struct Case {
        const char* name;
        std::vector<AttributedSegment> segments;
        std::string userName;
        std::optional<double> share;
    };
    const std::vector<Case> cases{
        {"microphone only",
         {statsSegment(0, 5, "Me", AttributionSource::localMicrophone),
          statsSegment(5, 9, "Me", AttributionSource::localMicrophone)},
         "",
         1.0},
        {"placeholders only",
         {statsSegment(0, 5, "Not yet identified"), statsSegment(5, 9, "Noch nicht zugeordnet")},
         "",
         std::nullopt},
        {"placeholders count for nobody",
         {statsSegment(0, 4, "Not yet identified"), statsSegment(4, 6, "Greta"), statsSegment(6, 12, "Ann")},
         "Greta",
         0.25},
        {"name with blanks, any case",
         {statsSegment(0, 1, "GRETA"), statsSegment(1, 2, "greta"), statsSegment(2, 4, "Ann")},
         " \tGreta ",
         0.5},
        {"a name of blanks only matches nothing",
         {statsSegment(0, 1, ""), statsSegment(1, 2, "Ann")},
         "   ",
         std::nullopt},
        {"the user never spoke", {statsSegment(0, 3, "Ann")}, "Greta", std::nullopt},
        {"a reversed segment adds nothing",
         {statsSegment(10, 2, "Greta"), statsSegment(0, 2, "Greta"), statsSegment(2, 8, "Ann")},
         "Greta",
         0.25},
        {"names outside ASCII are lowercased too",
         {statsSegment(0, 1, "ÖZIL"), statsSegment(1, 4, "Ann")},
         "Özil",
         0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<MeetingTranscript> one{statsMeeting(statsFriday, 60, std::nullopt, c.segments)};
        const auto stats = MeetingStats::summary(MeetingStats::pointers(one), std::nullopt, c.userName);
        EXPECT_EQ(stats.yourShare, c.share);
    }
}

TEST(MeetingStats, ByAppPutsNamedRowsFirstThenSecondsThenName) {
    const std::vector<MeetingTranscript> all{
        statsMeeting(statsFriday, 1800, "B"),       statsMeeting(statsFriday, 1800, "A"),
        statsMeeting(statsFriday, 1800, "A"),       statsMeeting(statsFriday, 9000, ""),
        statsMeeting(statsFriday, 0, std::nullopt), statsMeeting(statsFriday, 0, "B"),
        statsMeeting(statsFriday, 3600, "Zoom"),    statsMeeting(statsFriday - 48h, 99999, "Old"),
    };
    const auto rows = MeetingStats::byApp(MeetingStats::pointers(all), statsFriday - 1h);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (MeetingStats::AppRow{"A", 2, 3600}));
    EXPECT_EQ(rows[1], (MeetingStats::AppRow{"Zoom", 1, 3600}));
    EXPECT_EQ(rows[2], (MeetingStats::AppRow{"B", 2, 1800}));
    // An empty name and a missing one are the same unnamed group, always last.
    EXPECT_EQ(rows[3], (MeetingStats::AppRow{std::nullopt, 2, 9000}));
}

TEST(MeetingStats, PerDayCountsCalendarDaysEndingToday) {
    const platform::Calendar berlin("Europe/Berlin");
    // Now is Friday 12:00 in Berlin; Thursday 23:59 there is 21:59 UTC, Friday 00:30 is 22:30 UTC on Thursday.
    const StatsDate yesterdayLate{std::chrono::sys_days{std::chrono::year{2024} / 4 / 4} + 21h + 59min};
    const StatsDate todayEarly{std::chrono::sys_days{std::chrono::year{2024} / 4 / 4} + 22h + 30min};
    const std::vector<MeetingTranscript> all{
        statsMeeting(yesterdayLate, 60),         statsMeeting(todayEarly, 120),
        statsMeeting(statsFriday - 8 * 24h, 30), statsMeeting(statsFriday + 24h, 40),
        statsMeeting(statsFriday - 6 * 24h, 50),
    };
    const auto days = MeetingStats::perDay(MeetingStats::pointers(all), 7, berlin, statsFriday);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days.back().date, berlin.startOfDay(statsFriday));
    EXPECT_EQ(days.front().date, *berlin.addingDays(-6, berlin.startOfDay(statsFriday)));
    EXPECT_EQ(days[6], (MeetingStats::DayRow{days[6].date, 1, 120}));
    EXPECT_EQ(days[5], (MeetingStats::DayRow{days[5].date, 1, 60}));
    EXPECT_EQ(days[0], (MeetingStats::DayRow{days[0].date, 1, 50}));
    std::int64_t total = 0;
    for (const auto& d : days) total += d.meetings;
    EXPECT_EQ(total, 3);  // eight days ago and tomorrow are not listed
    EXPECT_EQ(MeetingStats::perDay(MeetingStats::pointers(all), 0, berlin, statsFriday).size(), 1u);
    EXPECT_EQ(MeetingStats::perDay(MeetingStats::pointers(all), -3, berlin, statsFriday).size(), 1u);
}

}  // namespace
}  // namespace LorvanCore
