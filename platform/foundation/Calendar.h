#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// The Gregorian calendar of one time zone with ISO 8601 weeks (from Monday; week 1 is the one with four
// of its days in the new year), over ICU (the standard library here has no time-zone database). Local
// days, their spans, weeks and months and the steps between them follow the zone's rules, summer time
// included: a span starts at the first instant of its date, which is not midnight where the zone
// skips midnight. Safe to use from several threads at once.
class Calendar {
public:
    using Date = std::chrono::system_clock::time_point;
    enum class Unit { day, weekOfYear, month };
    struct Interval {
        Date start;  // inclusive
        Date end;    // exclusive
        bool contains(Date date) const { return start <= date && date < end; }
        bool operator==(const Interval&) const = default;
    };

    // An IANA zone name ("Europe/Berlin", "UTC"); an unknown name throws std::invalid_argument.
    explicit Calendar(const std::string& timeZoneID);
    // The user's zone as the system reports it (TZ, else the machine's zone).
    static Calendar current();

    Calendar(const Calendar&);
    Calendar& operator=(const Calendar&);
    ~Calendar();

    std::string timeZoneID() const;
    // The first instant of the local date that holds `date`.
    Date startOfDay(Date date) const;
    // `date` moved by whole calendar days (not 24-hour steps); absent when the calendar cannot.
    std::optional<Date> addingDays(std::int64_t days, Date date) const;
    // The day of the month (1-31) and the month (1-12) of `date`; absent when the calendar cannot say.
    std::optional<std::pair<int, int>> dayAndMonth(Date date) const;
    // Whole calendar days from `from` to `to` (negative when `to` is earlier).
    std::optional<std::int64_t> daysBetween(Date from, Date to) const;

    // The unit's span that holds `date`: from the first instant of its first date to the first instant
    // of the date after its last; absent when the calendar cannot say.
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

    // A date as ICU counts it (milliseconds since the epoch, fractions kept) and back, for the other
    // ICU-backed date code of this folder.
    static double icuMillis(Date date);
    static Date fromIcuMillis(double ms);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
