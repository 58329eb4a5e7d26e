#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/testing/TestPaths.h"

namespace platform {
namespace {

using namespace std::chrono;
using Date = Calendar::Date;

Date utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{mi};
}

TEST(Calendar, LocalDaysFollowTheZoneAndItsSummerTime) {
    Calendar berlin("Europe/Berlin");
    EXPECT_EQ(berlin.timeZoneID(), "Europe/Berlin");
    // Winter: one hour ahead; summer: two.
    EXPECT_EQ(berlin.startOfDay(utc(2026, 1, 14, 23, 30)), utc(2026, 1, 14, 23));
    EXPECT_EQ(berlin.startOfDay(utc(2026, 7, 1, 12)), utc(2026, 6, 30, 22));
    // Moving by calendar days across the spring change keeps local midnight: 23 hours, not 24.
    EXPECT_EQ(berlin.addingDays(1, utc(2026, 3, 28, 23)), utc(2026, 3, 29, 22));
    EXPECT_EQ(berlin.addingDays(-1, utc(2026, 3, 29, 22)), utc(2026, 3, 28, 23));
    EXPECT_EQ(berlin.daysBetween(utc(2026, 3, 28, 23), utc(2026, 3, 29, 22)), 1);
    EXPECT_EQ(berlin.daysBetween(utc(2026, 3, 29, 22), utc(2026, 3, 28, 23)), -1);
    EXPECT_EQ(berlin.daysBetween(utc(2026, 1, 1), utc(2026, 1, 1, 23)), 0);

    Calendar tokyo("Asia/Tokyo");
    EXPECT_EQ(tokyo.startOfDay(utc(2026, 1, 14, 16)), utc(2026, 1, 14, 15));
    Calendar copy = tokyo;
    EXPECT_EQ(copy.timeZoneID(), "Asia/Tokyo");

    EXPECT_THROW(Calendar("Nowhere/Atlantis"), std::invalid_argument);
    EXPECT_FALSE(Calendar::current().timeZoneID().empty());
}

using Unit = Calendar::Unit;

// Days, weeks, months and week numbers around every clock change of 2016-2022 in zones that move their
// clocks at midnight (Santiago, Havana, Beirut, Tehran, São Paulo), by half hours or 45 minutes (Lord
// Howe, Chatham) or not at all (Kathmandu), against spans computed from the system's zone rules by a
// search for the first instant of each date. A skipped midnight starts its day when the clocks jump,
// and the Monday of its week and the day after it still start at their own midnights.
TEST(Calendar, SpansMatchTheZoneRulesAroundEveryClockChange) {
    std::ifstream table(std::string(ZONE_SPANS) + "/zone_spans.csv");
    ASSERT_TRUE(table) << ZONE_SPANS;
    const auto at = [](long long seconds) { return Date(std::chrono::seconds(seconds)); };
    std::map<std::string, Calendar> calendars;
    std::map<std::string, int> checked, wrong;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string zone;
        std::getline(fields, zone, ',');
        std::vector<long long> v;
        for (std::string field; std::getline(fields, field, ',');) v.push_back(std::stoll(field));
        ASSERT_EQ(v.size(), 9u) << line;
        const Calendar& calendar = calendars.try_emplace(zone, zone).first->second;
        const Date instant = at(v[0]);
        const struct {
            Unit unit;
            long long start, end;
        } expected[] = {{Unit::day, v[1], v[2]}, {Unit::weekOfYear, v[3], v[4]}, {Unit::month, v[5], v[6]}};
        bool same = calendar.startOfDay(instant) == at(v[1]) &&
                    calendar.isoWeek(instant) == std::pair(static_cast<int>(v[7]), static_cast<int>(v[8]));
        for (const auto& e : expected)
            same = same && calendar.interval(e.unit, instant) == Calendar::Interval{at(e.start), at(e.end)};
        ++checked[zone];
        if (!same && ++wrong[zone] <= 3) ADD_FAILURE() << zone << " at " << v[0] << ": expected " << line;
    }
    EXPECT_EQ(checked.size(), 11u);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " zones wrong, e.g. " << wrong.begin()->first << " "
                               << wrong.begin()->second << " of " << checked[wrong.begin()->first];
}

TEST(Calendar, SpansStartOnLocalMidnightsAndWeeksOnMonday) {
    const Calendar berlin("Europe/Berlin");
    const struct {
        Unit unit;
        Date date;
        Date start, end;
    } cases[] = {
        // Sunday 23:59 local still belongs to the week that began on Monday.
        {Unit::weekOfYear, utc(2025, 3, 9, 22, 59), utc(2025, 3, 2, 23), utc(2025, 3, 9, 23)},
        // A week that straddles the new year starts in December.
        {Unit::weekOfYear, utc(2025, 1, 1, 12), utc(2024, 12, 29, 23), utc(2025, 1, 5, 23)},
        // The week of the spring change is an hour short.
        {Unit::weekOfYear, utc(2025, 3, 30, 12), utc(2025, 3, 23, 23), utc(2025, 3, 30, 22)},
        {Unit::day, utc(2025, 3, 30, 12), utc(2025, 3, 29, 23), utc(2025, 3, 30, 22)},
        {Unit::month, utc(2025, 2, 28, 23, 30), utc(2025, 2, 28, 23), utc(2025, 3, 31, 22)},
    };
    for (const auto& c : cases) {
        const auto span = berlin.interval(c.unit, c.date);
        ASSERT_TRUE(span);
        EXPECT_EQ(span->start, c.start);
        EXPECT_EQ(span->end, c.end);
        EXPECT_TRUE(span->contains(c.date));
        EXPECT_FALSE(span->contains(span->end));
    }
}

TEST(Calendar, WeekNumbersFollowTheIsoRule) {
    const Calendar utcCalendar("UTC");
    const struct {
        Date date;
        int isoYear, week;
    } cases[] = {
        {utc(2024, 12, 30), 2025, 1},  // Monday 30 December opens week 1 of the next year
        {utc(2021, 1, 1), 2020, 53},   // Friday 1 January still in week 53
        {utc(2026, 12, 31), 2026, 53},
        {utc(2025, 3, 3), 2025, 10},
    };
    for (const auto& c : cases) EXPECT_EQ(utcCalendar.isoWeek(c.date), std::pair(c.isoYear, c.week));
    // One week back from week 1 lands in the last week of the year before.
    EXPECT_EQ(utcCalendar.isoWeek(*utcCalendar.adding(Unit::weekOfYear, -1, utc(2021, 1, 4))), std::pair(2020, 53));
    EXPECT_EQ(utcCalendar.adding(Unit::month, -1, utc(2025, 1, 15)), utc(2024, 12, 15));
}

TEST(Calendar, FormatsFixedPatternsInItsZone) {
    EXPECT_EQ(Calendar("Europe/Berlin").format(utc(2025, 3, 3, 13, 5), "EEEE d MMM, HH:mm"), "Monday 3 Mar, 14:05");
    EXPECT_EQ(Calendar("America/New_York").format(utc(2025, 3, 3, 3), "EEE d MMM yyyy"), "Sun 2 Mar 2025");
    EXPECT_THROW(Calendar("Nowhere/Else"), std::invalid_argument);
}

}  // namespace
}  // namespace platform
