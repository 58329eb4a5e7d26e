/*
 * Checks the meeting statistics in two ways: on small cases worked out by hand, and against slow
 * reference versions on random input. The two builders at the top make segments and meetings,
 * MeetingStats::pointers passes a vector of them on, and summary, byApp or perDay turns that into
 * totals, app rows or day rows. The oracle functions restate the rules for the share and for the
 * days in plain loops, so a change of a rule has to be made there as well as in the hand-worked
 * cases. Dates are fixed instants and the random generators have fixed seeds, so results do not
 * depend on the day of the run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "LorvanCore/Transcript/MeetingStats.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {
namespace {

using namespace std::chrono_literals;
using StatsDate = MeetingStats::Date;

// 2024-04-05 10:00 UTC.
const StatsDate statsFriday{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 10h};

// The statistics read times, speakers and sources, never the words.
AttributedSegment statsSegment(double start, double end, std::string speaker,
                               AttributionSource source = AttributionSource::voiceSeparation) {
    // With the default source a segment can belong to the user only through its speaker name.
    // Cases where the name must not matter pass localMicrophone instead.
    return testing::spokenSegment(start, end, std::move(speaker), "text", source);
}

// The duration is given on its own and need not agree with the segments. The total seconds come
// from it, while the share comes from the segment times.
MeetingTranscript statsMeeting(StatsDate startedAt, double duration, std::optional<std::string> app = std::nullopt,
                               std::vector<AttributedSegment> segments = {}) {
    return testing::TranscriptBuilder()
        .startedAt(startedAt)
        .duration(duration)
        .app(std::move(app))
        .segments(std::move(segments));
}

TEST(MeetingStats, NoMeetingsGiveZerosAndNoShare) {
    // A user name is given on purpose: with no speech at all, the name alone must not produce a
    // share.
    const auto stats = MeetingStats::summary(MeetingStats::Meetings{}, std::nullopt, "Greta");
    EXPECT_EQ(stats, MeetingStats{});
    // An average over zero meetings has to be 0 and not the result of 0 divided by 0.
    EXPECT_EQ(stats.averageSeconds(), 0);
    EXPECT_TRUE(MeetingStats::byApp(MeetingStats::Meetings{}, std::nullopt).empty());
    // Days without meetings still get a row, so a caller can rely on seven rows for seven days.
    const auto days = MeetingStats::perDay(MeetingStats::Meetings{}, 7, platform::Calendar("UTC"), statsFriday);
    ASSERT_EQ(days.size(), 7u);
    for (const auto& d : days) EXPECT_EQ(d.meetings, 0);
}

TEST(MeetingStats, CutOffCountsAMeetingThatStartsExactlyAtIt) {
    const std::vector<MeetingTranscript> all{statsMeeting(statsFriday, 600), statsMeeting(statsFriday - 1s, 300)};
    const auto stats = MeetingStats::summary(MeetingStats::pointers(all), statsFriday, "");
    // The second meeting starts one second before the cut-off and drops out with its 300 seconds,
    // which leaves one meeting of 600.
    EXPECT_EQ(stats.meetings, 1);
    EXPECT_EQ(stats.seconds, 600);
    // Without a cut-off both meetings count: (600 + 300) / 2 = 450.
    EXPECT_EQ(MeetingStats::summary(MeetingStats::pointers(all), std::nullopt, "").averageSeconds(), 450);
}

TEST(MeetingStats, ShareOfTheIdentifiedSpeech) {
    // A missing share means that there is nothing to show. It is a different result from 0, which
    // is why the field is optional.
    struct Case {
        const char* name;
        std::vector<AttributedSegment> segments;
        std::string userName;
        std::optional<double> share;
    };
    // Placeholder speech leaves both sides of the fraction: 4 s unidentified, 2 s Greta and 6 s
    // Ann give 2 / 8 = 0.25, not 2 / 12. The segment from 10 to 2 counts as 0 s and not as -8, so
    // that case is 2 / (2 + 6). A name made of blanks must be treated as no name after trimming,
    // or it would match the segment whose speaker is empty.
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
        // Whole seconds add up exactly and 0.25, 0.5 and 1 are exact doubles, so no tolerance is
        // needed. Comparing the optionals also tells a missing share from a share of 0.
        EXPECT_EQ(stats.yourShare, c.share);
    }
}

TEST(MeetingStats, ByAppPutsNamedRowsFirstThenSecondsThenName) {
    // B gets a second meeting of 0 seconds, which raises its count but not its time. Old has by
    // far the most seconds but starts before the cut-off, so it must not show up as a fifth row.
    const std::vector<MeetingTranscript> all{
        statsMeeting(statsFriday, 1800, "B"),       statsMeeting(statsFriday, 1800, "A"),
        statsMeeting(statsFriday, 1800, "A"),       statsMeeting(statsFriday, 9000, ""),
        statsMeeting(statsFriday, 0, std::nullopt), statsMeeting(statsFriday, 0, "B"),
        statsMeeting(statsFriday, 3600, "Zoom"),    statsMeeting(statsFriday - 48h, 99999, "Old"),
    };
    const auto rows = MeetingStats::byApp(MeetingStats::pointers(all), statsFriday - 1h);
    ASSERT_EQ(rows.size(), 4u);
    // A and Zoom tie at 3600 seconds, so the name decides, and A's higher meeting count plays no
    // part in the expected order. The unnamed group has 9000 seconds and would lead the list if
    // seconds were compared first.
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
    // Both instants lie on 4 April in UTC. Grouping by UTC days would put them in one row, while
    // Berlin time splits them over two.
    const StatsDate todayEarly{std::chrono::sys_days{std::chrono::year{2024} / 4 / 4} + 22h + 30min};
    // For seven days the list runs from 30 March to 5 April. The meeting eight days back is too
    // old and the one 24 hours ahead is tomorrow, while six days back falls on the first listed
    // day.
    const std::vector<MeetingTranscript> all{
        statsMeeting(yesterdayLate, 60),         statsMeeting(todayEarly, 120),
        statsMeeting(statsFriday - 8 * 24h, 30), statsMeeting(statsFriday + 24h, 40),
        statsMeeting(statsFriday - 6 * 24h, 50),
    };
    const auto days = MeetingStats::perDay(MeetingStats::pointers(all), 7, berlin, statsFriday);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days.back().date, berlin.startOfDay(statsFriday));
    // Summer time starts in Berlin on 31 March 2024, inside this window. Going back 6 * 24 hours
    // from midnight on 5 April would land at 23:00 on 29 March, so the step has to be made in
    // calendar days.
    EXPECT_EQ(days.front().date, *berlin.addingDays(-6, berlin.startOfDay(statsFriday)));
    // The expected row borrows the date of the actual one, so these three lines compare only count
    // and seconds. The dates of the first and last rows are checked just above.
    EXPECT_EQ(days[6], (MeetingStats::DayRow{days[6].date, 1, 120}));
    EXPECT_EQ(days[5], (MeetingStats::DayRow{days[5].date, 1, 60}));
    EXPECT_EQ(days[0], (MeetingStats::DayRow{days[0].date, 1, 50}));
    std::int64_t total = 0;
    for (const auto& d : days) total += d.meetings;
    EXPECT_EQ(total, 3);  // eight days ago and tomorrow are not listed
    // Zero or a negative number of days is raised to one, so today is still listed.
    EXPECT_EQ(MeetingStats::perDay(MeetingStats::pointers(all), 0, berlin, statsFriday).size(), 1u);
    EXPECT_EQ(MeetingStats::perDay(MeetingStats::pointers(all), -3, berlin, statsFriday).size(), 1u);
}

TEST(MeetingStats, Summary) {
    const StatsDate cut(std::chrono::seconds(1'760'000'000));
    EXPECT_EQ(MeetingStats::summary({}, std::nullopt, "Greta"), MeetingStats{});
    EXPECT_EQ(MeetingStats{}.averageSeconds(), 0);

    const auto mine = statsSegment(0, 30, "Ana", AttributionSource::localMicrophone);
    const auto greta = statsSegment(30, 60, "Greta");
    const auto shouting = statsSegment(60, 90, "GRETA", AttributionSource::manual);
    // The placeholder label outweighs the microphone source: these 110 seconds go neither to the
    // user nor to the identified speech.
    const auto unknown = statsSegment(90, 200, "Not yet identified", AttributionSource::localMicrophone);
    const auto backwards = statsSegment(300, 200, "Greta");
    // The second meeting starts one millisecond before the cut-off, so it counts only in the
    // all-time case.
    const std::vector<MeetingTranscript> meetings{
        statsMeeting(cut, 600, std::nullopt, {mine, greta, shouting, unknown, backwards}),
        statsMeeting(cut - 1ms, 1200, std::nullopt, {mine})};
    struct Case {
        const char* name;
        std::optional<StatsDate> since;
        std::string user;
        MeetingStats stats;
    };
    // From the cut-off on, 30 + 30 + 30 = 90 seconds are identified, since the placeholder is left
    // out and the reversed segment adds 0. The microphone alone gives 30 / 90, and the name Greta
    // adds the other two segments for 90 / 90. All time adds 30 microphone seconds to both sides:
    // 60 / 120.
    const std::vector<Case> cases{
        {"from the cut-off, microphone only", cut, "", {1, 600, 1.0 / 3}},
        {"a name of spaces is no name", cut, " \t ", {1, 600, 1.0 / 3}},
        {"the name in any case, spaces around it", cut, "  Greta ", {1, 600, 1.0}},
        {"all time", std::nullopt, "", {2, 1800, 60.0 / 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingStats::summary(MeetingStats::pointers(meetings), c.since, c.user), c.stats) << c.name;
    EXPECT_EQ(MeetingStats::summary(MeetingStats::pointers(meetings), std::nullopt, "").averageSeconds(), 900);
    // Placeholder labels only: no share.
    const std::vector<MeetingTranscript> placeholders{statsMeeting(cut, 60, std::nullopt, {unknown})};
    // If the microphone source were looked at before the label, this share would be 1.
    EXPECT_EQ(MeetingStats::summary(MeetingStats::pointers(placeholders), std::nullopt, "").yourShare, std::nullopt);
}

TEST(MeetingStats, ByApp) {
    const StatsDate day(std::chrono::seconds(1'760'000'000));
    std::vector<MeetingTranscript> meetings{statsMeeting(day, 1800, "A"), statsMeeting(day, 3600, "B"),
                                            statsMeeting(day, 1800, "A")};
    for (int i = 0; i < 4; ++i) meetings.push_back(statsMeeting(day, 2000, std::nullopt));
    meetings.push_back(statsMeeting(day, 1000, ""));
    meetings.push_back(statsMeeting(day - 1h, 99999, "Old"));
    // The cut-off equals the start of the meetings that count, and only Old lies before it. A
    // reaches 3600 with two meetings and ties with B, so the name decides. The unnamed row joins
    // four missing names and one empty name: 4 * 2000 + 1000 = 9000.
    EXPECT_EQ(MeetingStats::byApp(MeetingStats::pointers(meetings), day),
              (std::vector<MeetingStats::AppRow>{{"A", 2, 3600}, {"B", 1, 3600}, {std::nullopt, 5, 9000}}));
    EXPECT_TRUE(MeetingStats::byApp({}, std::nullopt).empty());
}

TEST(MeetingStats, PerDay) {
    const platform::Calendar calendar("Europe/Berlin");
    // Thursday 9 October 2025, 10:53:20 in Berlin.
    const StatsDate now(std::chrono::seconds(1'760'000'000));
    // Rows carry the local start of the day as their date, so expected dates must come from the
    // same calendar and not from rounding in UTC.
    const auto today = calendar.startOfDay(now);
    const auto yesterday = *calendar.addingDays(-1, today);
    const std::vector<MeetingTranscript> meetings{
        statsMeeting(today - 1min, 60),  // yesterday 23:59
        statsMeeting(today + 1h, 600),
        statsMeeting(today + 2h, 300),
        statsMeeting(*calendar.addingDays(-8, today), 77),  // too old
        statsMeeting(*calendar.addingDays(1, today), 88),   // tomorrow
    };
    const auto days = MeetingStats::perDay(MeetingStats::pointers(meetings), 7, calendar, now);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days.front().date, *calendar.addingDays(-6, today));
    EXPECT_EQ(days[5], (MeetingStats::DayRow{yesterday, 1, 60}));
    // The two meetings of today join in one row: 600 + 300 = 900.
    EXPECT_EQ(days[6], (MeetingStats::DayRow{today, 2, 900}));
    // Zeros here show that the meeting from eight days ago is left out and not pushed into the
    // oldest row.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(days[i].meetings, 0);
    for (int n : {0, -3}) {
        const auto one = MeetingStats::perDay({}, n, calendar, now);
        EXPECT_EQ(one, (std::vector<MeetingStats::DayRow>{{today, 0, 0}}));
    }
}

// The share and the days as the rules state them, with ICU for every label and a calendar question per
// meeting: the walk that spares both must give the very same sums and days.
MeetingStats statsOracleSummary(const std::vector<MeetingTranscript>& all, const std::string& userName) {
    // The user's name is trimmed, but the speaker labels further down are only lowercased. The
    // label "greta " with its trailing blank therefore does not match the user Greta.
    const std::string name = platform::text::lowercased(platform::text::trimmingSpacesAndTabs(userName));
    MeetingStats stats;
    double identified = 0;
    double yours = 0;
    for (const auto& t : all) {
        ++stats.meetings;
        stats.seconds += t.duration;
        for (const auto& s : t.segments) {
            // This test has to come before the one for the microphone, or a placeholder segment
            // from the microphone would count as the user's. It compares whole labels, so "Not yet
            // identifiee" is an ordinary speaker.
            if (s.speaker == "Not yet identified" || s.speaker == "Noch nicht zugeordnet") continue;
            // A segment that ends before it starts would otherwise take time away from both sums.
            const double d = std::max(s.end - s.start, 0.0);
            identified += d;
            // One condition joins both reasons, so a microphone segment that also bears the user's
            // name is added once. An empty name is ruled out first because it would equal an empty
            // label.
            if (s.source == AttributionSource::localMicrophone ||
                (!name.empty() && platform::text::lowercased(s.speaker) == name))
                yours += d;
        }
    }
    // Both sums must be positive. This avoids dividing by zero and leaves the share missing, not
    // 0, when the user did not speak.
    if (identified > 0 && yours > 0) stats.yourShare = yours / identified;
    return stats;
}

std::vector<MeetingStats::DayRow> statsOraclePerDay(const std::vector<MeetingTranscript>& all, std::int64_t days,
                                                    const platform::Calendar& calendar, StatsDate now) {
    const std::int64_t n = std::max<std::int64_t>(days, 1);
    const StatsDate today = calendar.startOfDay(now);
    std::vector<MeetingStats::DayRow> rows(static_cast<std::size_t>(n));
    // Rows run from the oldest day to today: with n = 7 the offsets go from -6 to 0. A day the
    // calendar cannot work out falls back to today.
    for (std::int64_t i = 0; i < n; ++i)
        rows[static_cast<std::size_t>(i)].date = calendar.addingDays(i - (n - 1), today).value_or(today);
    for (const auto& t : all) {
        const StatsDate day = calendar.startOfDay(t.startedAt);
        // Meetings older than the list or after today find no row and are skipped. Should two rows
        // share a date, the first one takes the meetings.
        auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.date == day; });
        if (it == rows.end()) continue;
        ++it->meetings;
        it->seconds += t.duration;
    }
    return rows;
}

TEST(MeetingStats, ShareMatchesTheRulesOnRandomLabels) {
    // ASCII and not, the Kelvin sign that lowercases to "k", placeholders, blanks and long labels.
    const std::vector<std::string> labels{"Greta",
                                          "GRETA",
                                          "greta ",
                                          "Grȩta",
                                          "Ann",
                                          "Not yet identified",
                                          "Noch nicht zugeordnet",
                                          "Not yet identifiee",
                                          "",
                                          "\u212Aarl",
                                          "karl",
                                          "KARL",
                                          "OTHER Participant in the ROOM",
                                          "Jörg",
                                          "JÖRG",
                                          "jörg",
                                          "Speaker 3",
                                          "Other participant in the room"};
    const std::vector<std::string> users{"Greta", " karl\t", "Jörg", "", "Ann", "Other participant in the room"};
    // The fixed seed makes a failing round come back on the next run, and the trace below names
    // its round and user.
    std::mt19937 random(28);
    for (int round = 0; round < 40; ++round) {
        std::vector<MeetingTranscript> all;
        const int meetings = 1 + static_cast<int>(random() % 6);
        for (int m = 0; m < meetings; ++m) {
            std::vector<AttributedSegment> segments;
            // The count can be 0, so meetings without segments are covered too.
            const int count = static_cast<int>(random() % 40);
            for (int i = 0; i < count; ++i) {
                // Sevenths and elevenths are mostly not exact as doubles, so the sums can depend
                // on the order of adding. The oracle adds segment by segment in transcript order.
                const double start = static_cast<double>(random() % 5000) / 7.0;
                // Lengths run from -2 to about 25.2 seconds, and 22 of the 300 possible draws come
                // out below zero.
                const double length = static_cast<double>(random() % 300) / 11.0 - 2.0;  // a few reversed
                // Arguments may be evaluated in a different order by another compiler, so label
                // and source can swap their draws. That does no harm, because both sides of the
                // comparison read the same finished segments.
                segments.push_back(statsSegment(
                    start, start + length, labels[random() % labels.size()],
                    random() % 4 == 0 ? AttributionSource::localMicrophone : AttributionSource::voiceSeparation));
            }
            all.push_back(statsMeeting(statsFriday, 60.0 * (random() % 90), std::nullopt, std::move(segments)));
        }
        for (const auto& user : users) {
            SCOPED_TRACE("round " + std::to_string(round) + ", user \"" + user + "\"");
            EXPECT_EQ(MeetingStats::summary(MeetingStats::pointers(all), std::nullopt, user),
                      statsOracleSummary(all, user));
        }
    }
}

TEST(MeetingStats, PerDayMatchesTheCalendarAcrossZonesAndSummerTime) {
    // Havana skips its midnight in March and repeats it in November; Santiago and Lord Howe (half an
    // hour) change late at night; Apia skipped a whole day in 2011.
    struct Case {
        const char* zone;
        StatsDate now;
    };
    // Gives midnight UTC, so the hours added in the table are UTC hours and not local ones.
    const auto day = [](int y, unsigned m, unsigned d) {
        return StatsDate{std::chrono::sys_days{std::chrono::year{y} / m / d}};
    };
    // Some of these instants sit close to a local midnight: 04:30 UTC on 11 March is 00:30 in
    // Havana, and 04:59 UTC on 4 November is 23:59 on the 3rd there.
    const std::vector<Case> cases{
        {"UTC", statsFriday},
        {"Europe/Berlin", day(2024, 3, 31) + 10h},
        {"Europe/Berlin", day(2024, 10, 28) + 5h},
        {"America/Havana", day(2024, 3, 10) + 16h},
        {"America/Havana", day(2024, 3, 11) + 4h + 30min},
        {"America/Havana", day(2024, 11, 3) + 17h},
        {"America/Havana", day(2024, 11, 4) + 4h + 59min},
        {"America/Santiago", day(2024, 9, 8) + 15h},
        {"America/Santiago", day(2024, 4, 7) + 15h},
        {"Australia/Lord_Howe", day(2024, 4, 7) + 3h},
        {"Pacific/Apia", day(2012, 1, 2) + 1h},
    };
    std::mt19937 random(2028);
    for (const auto& c : cases) {
        const platform::Calendar calendar(c.zone);
        std::vector<MeetingTranscript> all;
        // Meetings every few minutes over the days around now, some on the hour, a few in the future.
        for (int i = 0; i < 300; ++i) {
            // The offset runs from 11 days back to one minute short of a day ahead. Even the
            // longest list of 10 days therefore leaves room for meetings that are too old and for
            // some after today.
            const auto offset = std::chrono::minutes(static_cast<int>(random() % (12 * 24 * 60)) - 11 * 24 * 60);
            // Rounding down to the full hour lets some starts fall exactly on a day boundary,
            // where an error of one step would show.
            const auto startedAt = i % 5 == 0 ? std::chrono::floor<std::chrono::hours>(c.now + offset) : c.now + offset;
            // The durations all differ, so two meetings swapped between days change the seconds
            // even though the counts stay the same.
            all.push_back(statsMeeting(startedAt, 60.0 + i));
        }
        for (const std::int64_t days : {1, 2, 7, 10}) {
            SCOPED_TRACE(std::string(c.zone) + ", " + std::to_string(days) + " days");
            EXPECT_EQ(MeetingStats::perDay(MeetingStats::pointers(all), days, calendar, c.now),
                      statsOraclePerDay(all, days, calendar, c.now));
        }
    }
}

}  // namespace
}  // namespace LorvanCore
