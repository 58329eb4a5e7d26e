#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The ISO 8601 calendar of one time zone (weeks from Monday; week 1 is the one with four of its days
// in the new year), over ICU: the spans of days, weeks and months that contain a date, steps by
// those units, and ISO week numbers. Every step follows the zone's rules, summer time included.
// Each call works on a calendar of its own, so one value serves several threads.
class IsoCalendar {
public:
    using Date = std::chrono::system_clock::time_point;
    enum class Unit { day, weekOfYear, month };
    struct Interval {
        Date start;  // inclusive
        Date end;    // exclusive
        bool contains(Date date) const { return start <= date && date < end; }
        bool operator==(const Interval&) const = default;
    };

    // An IANA zone name; an unknown one throws std::invalid_argument.
    explicit IsoCalendar(std::string timeZoneID);
    // The user's zone as the system reports it.
    static IsoCalendar current();
    const std::string& timeZoneID() const { return zone_; }

    // The unit's span that holds `date`; absent when the calendar cannot say.
    std::optional<Interval> interval(Unit unit, Date date) const;
    // `date` moved by whole units, carrying into the larger fields; absent when the calendar cannot.
    std::optional<Date> adding(Unit unit, int count, Date date) const;
    // The ISO year of the week (year for week of year) and the week number; absent when unknown.
    std::optional<std::pair<int, int>> isoWeek(Date date) const;

    // `date` written with a fixed date pattern ("EEEE d MMMM yyyy") in a locale ("en_US_POSIX").
    std::string format(Date date, std::string_view pattern, const char* locale = "en_US_POSIX") const;
    // The range from `from` to `to` with the fields a skeleton names ("dMMMyyyy"), shared months and
    // years collapsed and separated as the locale does it.
    std::string formatRange(Date from, Date to, std::string_view skeleton, const std::string& locale) const;

private:
    std::string zone_;
};

}  // namespace platform
