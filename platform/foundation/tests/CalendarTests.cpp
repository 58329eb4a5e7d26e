#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/Calendar.h"
#include "platform/foundation/IsoCalendar.h"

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

using Unit = IsoCalendar::Unit;

TEST(IsoCalendar, SpansStartOnLocalMidnightsAndWeeksOnMonday) {
    const IsoCalendar berlin("Europe/Berlin");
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

TEST(IsoCalendar, WeekNumbersFollowTheIsoRule) {
    const IsoCalendar utcCalendar("UTC");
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

TEST(IsoCalendar, FormatsFixedPatternsInItsZone) {
    EXPECT_EQ(IsoCalendar("Europe/Berlin").format(utc(2025, 3, 3, 13, 5), "EEEE d MMM, HH:mm"), "Monday 3 Mar, 14:05");
    EXPECT_EQ(IsoCalendar("America/New_York").format(utc(2025, 3, 3, 3), "EEE d MMM yyyy"), "Sun 2 Mar 2025");
    EXPECT_THROW(IsoCalendar("Nowhere/Else"), std::invalid_argument);
}

}  // namespace
}  // namespace platform
