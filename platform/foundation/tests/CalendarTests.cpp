#include <gtest/gtest.h>

#include <chrono>

#include "platform/foundation/Calendar.h"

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

}  // namespace
}  // namespace platform
