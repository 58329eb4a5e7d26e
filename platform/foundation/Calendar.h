#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// The Gregorian calendar of one time zone, over ICU (the standard library here has no time-zone
// database). Local days, their starts and day arithmetic follow the zone's rules, summer time
// included. Safe to use from several threads at once.
class Calendar {
public:
    using Date = std::chrono::system_clock::time_point;

    // An IANA zone name ("Europe/Berlin", "UTC"); an unknown name throws std::invalid_argument.
    explicit Calendar(const std::string& timeZoneID);
    // The user's zone as the system reports it (TZ, else the machine's zone).
    static Calendar current();

    Calendar(const Calendar&);
    Calendar& operator=(const Calendar&);
    ~Calendar();

    std::string timeZoneID() const;
    Date startOfDay(Date date) const;
    // `date` moved by whole calendar days (not 24-hour steps); absent when the calendar cannot.
    std::optional<Date> addingDays(std::int64_t days, Date date) const;
    // The day of the month (1-31) and the month (1-12) of `date`; absent when the calendar cannot say.
    std::optional<std::pair<int, int>> dayAndMonth(Date date) const;
    // Whole calendar days from `from` to `to` (negative when `to` is earlier).
    std::optional<std::int64_t> daysBetween(Date from, Date to) const;

    // A date as ICU counts it (milliseconds since the epoch, fractions kept) and back, for the other
    // ICU-backed date code of this folder.
    static double icuMillis(Date date);
    static Date fromIcuMillis(double ms);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
