/*
 * Answers calendar questions about instants in one time zone, with ICU supplying the zone rules
 * and std::chrono the plain date arithmetic. A constructor sets up one prototype calendar, and
 * queries clone it, because asking an ICU calendar changes it. Day, week and month bounds go from
 * an instant to its local date, then by date arithmetic to the first and following dates, and from
 * those back to instants. ICU failures come back as an absent value from most queries, while
 * constructing with an unknown zone or formatting with a rejected pattern throws.
 */
#include "platform/foundation/Calendar.h"

#include <limits>
#include <stdexcept>

#include <unicode/dtitvfmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace platform {

namespace {

using Date = Calendar::Date;
using Day = std::chrono::year_month_day;

UDate toUDate(Date d) {
    return Calendar::icuMillis(d);
}
Date fromUDate(UDate ms) {
    return Calendar::fromIcuMillis(ms);
}

// ICU answers an unknown name with a placeholder zone instead of an error, so the result is
// compared with that placeholder. Without this a misspelt name would quietly behave like GMT.
std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& id) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) throw std::invalid_argument("unknown time zone: " + id);
    return zone;
}

}  // namespace

// ICU counts milliseconds since the epoch as a double. Going through microseconds keeps the
// fraction: 1,500 µs becomes 1.5.
double Calendar::icuMillis(Date d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d.time_since_epoch()).count()) /
           1000.0;
}

Calendar::Date Calendar::fromIcuMillis(double ms) {
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0))));
}

struct Calendar::Impl {
    // Carries the zone and the week rules. It is set up once and then only cloned or asked for its
    // zone, so a query leaves no trace in it.
    std::unique_ptr<icu::Calendar> prototype;

    // icu::Calendar is stateful, so each query works on its own copy.
    std::unique_ptr<icu::Calendar> fresh() const { return std::unique_ptr<icu::Calendar>(prototype->clone()); }
    // A copy set to the given instant, or null if ICU refuses; callers test for null before use.
    std::unique_ptr<icu::Calendar> at(Date date) const {
        auto calendar = fresh();
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        return U_FAILURE(status) ? nullptr : std::move(calendar);
    }

    // The local date that holds `date`.
    std::optional<Day> dayOf(Date date) const {
        auto calendar = at(date);
        if (!calendar) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // The extended year runs on through zero and below, where the ordinary year field would
        // need the era beside it.
        const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
        // ICU counts months from 0 and chrono from 1, so January is 0 here and 1 in the result.
        const int month = calendar->get(UCAL_MONTH, status) - UCAL_JANUARY + 1;
        const int day = calendar->get(UCAL_DATE, status);
        if (U_FAILURE(status)) return std::nullopt;
        return Day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                   std::chrono::day{static_cast<unsigned>(day)}};
    }

    // The first instant of a local date: its midnight or, where the zone skips midnight, the moment the
    // clocks jump to; where midnight comes twice, the first of them. Computed from the date itself,
    // never by carrying a resolved time of another day.
    std::optional<Date> firstInstant(Day day) const {
        auto calendar = fresh();
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        // Drops the time the clone carries. Hours, minutes and smaller fields then count as 0,
        // which is what makes the result midnight; with them left set, the clone's own time of day
        // would leak in.
        calendar->clear();
        calendar->set(UCAL_EXTENDED_YEAR, static_cast<int>(day.year()));
        calendar->set(UCAL_MONTH, static_cast<int>(static_cast<unsigned>(day.month())) - 1 + UCAL_JANUARY);
        calendar->set(UCAL_DATE, static_cast<int>(static_cast<unsigned>(day.day())));
        UErrorCode status = U_ZERO_ERROR;
        // The fields are resolved to an instant here, with the two wall time options above
        // deciding skipped and repeated midnights.
        const UDate start = calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return fromUDate(start);
    }
};

Calendar::Calendar(const std::string& timeZoneID) : impl_(std::make_unique<Impl>()) {
    auto zone = zoneNamed(timeZoneID);
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the zone, hence release().
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status)) throw std::invalid_argument("no calendar for time zone: " + timeZoneID);
    // Weeks start on Monday and the first week of a year needs 4 of its days, the ISO 8601 rule
    // that isoWeek() depends on.
    calendar->setFirstDayOfWeek(UCAL_MONDAY);
    calendar->setMinimalDaysInFirstWeek(4);
    impl_->prototype = std::move(calendar);
}

Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    // A host zone that ICU cannot find by its name makes the constructor throw; UTC then stands
    // in, so the caller gets a working calendar.
    try {
        return Calendar(name);
    } catch (const std::invalid_argument&) {
        return Calendar("UTC");
    }
}

// A deep copy: both calendars own their prototype, so neither affects the other.
Calendar::Calendar(const Calendar& other) : impl_(std::make_unique<Impl>()) {
    impl_->prototype = other.impl_->fresh();
}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) impl_->prototype = other.impl_->fresh();
    return *this;
}

// Defined here because destroying the unique_ptr needs the complete Impl.
Calendar::~Calendar() = default;

std::string Calendar::timeZoneID() const {
    icu::UnicodeString id;
    impl_->prototype->getTimeZone().getID(id);
    std::string name;
    id.toUTF8String(name);
    return name;
}

std::optional<std::pair<int, int>> Calendar::dayAndMonth(Date date) const {
    const auto day = impl_->dayOf(date);
    if (!day) return std::nullopt;
    // The day comes first and the month, from 1 to 12, second.
    return std::pair{static_cast<int>(static_cast<unsigned>(day->day())),
                     static_cast<int>(static_cast<unsigned>(day->month()))};
}

Date Calendar::startOfDay(Date date) const {
    const auto day = impl_->dayOf(date);
    const auto start = day ? impl_->firstInstant(*day) : std::nullopt;
    // When ICU cannot resolve the day, the instant is returned unchanged, so a caller cannot tell
    // that from a date already at its day's start.
    return start.value_or(date);
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date date) const {
    // ICU takes a 32-bit count. Without this check 3,000,000,000 days would wrap to -1,294,967,296
    // and move the date backwards.
    if (days > std::numeric_limits<std::int32_t>::max() || days < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return adding(Unit::day, static_cast<int>(days), date);
}

std::optional<std::int64_t> Calendar::daysBetween(Date from, Date to) const {
    auto cal = impl_->at(from);
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Counts whole days by the local clock, negative when `to` is earlier: Monday 10:00 to Tuesday
    // 09:00 is 0. The call also moves `cal` forward as it counts, which is harmless on a private
    // copy.
    std::int32_t days = cal->fieldDifference(toUDate(to), UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return days;
}

// The end is the first instant of the following unit and so lies outside the interval. Both ends
// are resolved separately, so a day on which the clocks change comes out as 23 or 25 hours where
// the shift is one hour.
std::optional<Calendar::Interval> Calendar::interval(Unit unit, Date date) const {
    using namespace std::chrono;
    const auto day = impl_->dayOf(date);
    if (!day || !day->ok()) return std::nullopt;
    Day first = *day;
    Day after = *day;
    switch (unit) {
        case Unit::day:
            // Adding on sys_days carries over month and year ends: 31 January becomes 1 February.
            after = Day{sys_days{*day} + days{1}};
            break;
        case Unit::weekOfYear: {
            // Subtracting weekdays in chrono wraps to 0 to 6 days, so Sunday goes back 6 days to
            // its Monday and Monday stays where it is.
            const sys_days monday = sys_days{*day} - (weekday{sys_days{*day}} - Monday);
            first = Day{monday};
            after = Day{monday + weeks{1}};
            break;
        }
        case Unit::month:
            first = day->year() / day->month() / 1;
            // Adding to the year and month alone, before a day is attached, rolls December into
            // January of the next year and cannot land on a missing date such as 30 February.
            after = Day{(day->year() / day->month() + months{1}) / 1};
            break;
    }
    const auto start = impl_->firstInstant(first);
    const auto end = impl_->firstInstant(after);
    // An interval is handed out only if it has a positive length.
    if (!start || !end || !(*start < *end)) return std::nullopt;
    return Interval{*start, *end};
}

std::optional<Date> Calendar::adding(Unit unit, int count, Date date) const {
    auto calendar = impl_->at(date);
    if (!calendar) return std::nullopt;
    const UCalendarDateFields field = unit == Unit::day          ? UCAL_DATE
                                      : unit == Unit::weekOfYear ? UCAL_WEEK_OF_YEAR
                                                                 : UCAL_MONTH;
    UErrorCode status = U_ZERO_ERROR;
    // Works on calendar fields, not on fixed spans: a day keeps the local time across a clock
    // change, and a month from 31 January ends on the last day of February.
    calendar->add(field, count, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

std::optional<std::pair<int, int>> Calendar::isoWeek(Date date) const {
    auto calendar = impl_->at(date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The year the week belongs to, which can differ from the date's own: when 1 January is a
    // Friday, its week has just 3 days in the new year and counts as the last week of the old one.
    const int year = calendar->get(UCAL_YEAR_WOY, status);
    const int week = calendar->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::pair{year, week};
}

std::string Calendar::format(Date date, std::string_view pattern, const char* locale) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat formatter(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale(locale), status);
    if (U_FAILURE(status)) throw std::invalid_argument("date pattern rejected: " + std::string(pattern));
    // The formatter starts in the process's default zone; without this line the text would show
    // another zone's clock.
    formatter.setTimeZone(impl_->prototype->getTimeZone());
    icu::UnicodeString text;
    formatter.format(toUDate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The skeleton names which fields to show, and the locale decides their order, punctuation and how
// parts shared by both dates are merged.
std::string Calendar::formatRange(Date from, Date to, std::string_view skeleton, const std::string& locale) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> formatter(icu::DateIntervalFormat::createInstance(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
        icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !formatter)
        throw std::invalid_argument("date skeleton rejected: " + std::string(skeleton));
    // Needed for the same reason as in format(), and it must come before the range is formatted.
    formatter->setTimeZone(impl_->prototype->getTimeZone());
    const icu::DateInterval range(toUDate(from), toUDate(to));
    icu::UnicodeString text;
    icu::FieldPosition position;
    formatter->format(&range, text, position, status);
    if (U_FAILURE(status)) throw std::invalid_argument("date range could not be formatted");
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace platform
