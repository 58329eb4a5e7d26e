#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace platform {

// Dates as the user reads them: the locale's own date and time styles, in a time zone (the platform's
// date formatter, over ICU). Safe to use from several threads at once.
class DateFormat {
public:
    using Date = std::chrono::system_clock::time_point;
    enum class Style { none, shortStyle, medium, longStyle, full };

    // The user's locale and zone when none is given; a locale id such as "de_DE" and an IANA zone name
    // otherwise. An unknown zone name throws std::invalid_argument.
    DateFormat(Style dateStyle, Style timeStyle, std::optional<std::string> locale = std::nullopt,
               std::optional<std::string> timeZoneID = std::nullopt);
    // The locale's own arrangement of the fields a skeleton names ("EEEE": the weekday; "EEEdMMM":
    // weekday, day and month, abbreviated), as the platform's template formats do.
    static DateFormat withSkeleton(const std::string& skeleton, std::optional<std::string> locale = std::nullopt,
                                   std::optional<std::string> timeZoneID = std::nullopt);
    ~DateFormat();
    DateFormat(DateFormat&&) noexcept;
    DateFormat& operator=(DateFormat&&) noexcept;

    std::string string(Date date) const;

private:
    DateFormat();
    void setTimeZone(const std::optional<std::string>& timeZoneID);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
