/*
 * Answers day, week and month questions by loading a date into an ICU Gregorian calendar set to
 * the zone and the ISO week rules, then reading or moving that calendar's fields. Each query
 * builds its own through isoCalendar, so calls share nothing but the zone name. The two formatting
 * methods skip the calendar and give the zone to an ICU formatter instead. A failed ICU status
 * comes back as nullopt from the queries and as std::invalid_argument from the formatters.
 */
#include "platform/foundation/IsoCalendar.h"

#include <memory>
#include <stdexcept>

#include <unicode/dtitvfmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "platform/foundation/Calendar.h"

namespace platform {

namespace {

using Date = IsoCalendar::Date;

UDate toUDate(Date d) {
    return Calendar::icuMillis(d);
}
Date fromUDate(UDate ms) {
    return Calendar::fromIcuMillis(ms);
}

std::unique_ptr<icu::TimeZone> zoneNamed(const std::string& id) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) throw std::invalid_argument("unknown time zone: " + id);
    return zone;
}

std::unique_ptr<icu::Calendar> isoCalendar(const std::string& zoneID, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    // The ICU calendar takes ownership of the released zone.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zoneNamed(zoneID).release(), status);
    if (U_FAILURE(status)) return nullptr;
    // A new calendar takes its week rules from the default locale; these two settings make the
    // week fields follow ISO on every system.
    calendar->setFirstDayOfWeek(UCAL_MONDAY);
    calendar->setMinimalDaysInFirstWeek(4);
    calendar->setTime(toUDate(date), status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

UCalendarDateFields field(IsoCalendar::Unit unit) {
    switch (unit) {
        case IsoCalendar::Unit::day:
            return UCAL_DATE;
        case IsoCalendar::Unit::weekOfYear:
            return UCAL_WEEK_OF_YEAR;
        case IsoCalendar::Unit::month:
            break;
    }
    return UCAL_MONTH;
}

}  // namespace

IsoCalendar::IsoCalendar(std::string timeZoneID) : zone_(std::move(timeZoneID)) {
    // Called only for its exception: the zone it returns is dropped, and later calls look the name
    // up again.
    zoneNamed(zone_);
}

IsoCalendar IsoCalendar::current() {
    return IsoCalendar(Calendar::current().timeZoneID());
}

std::optional<IsoCalendar::Interval> IsoCalendar::interval(Unit unit, Date date) const {
    auto calendar = isoCalendar(zone_, date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    if (unit == Unit::month) calendar->set(UCAL_DATE, 1);
    // Back to Monday by days: setting the weekday would resolve against the calendar year, which is
    // wrong for the days of a week that straddles the new year.
    if (unit == Unit::weekOfYear)
        calendar->add(UCAL_DATE, -((calendar->get(UCAL_DAY_OF_WEEK, status) - UCAL_MONDAY + 7) % 7), status);
    // For a week, a Wednesday has gone back (4 - 2 + 7) % 7 = 2 days and a Sunday (1 - 2 + 7) % 7
    // = 6, as ICU counts Sunday as 1.
    const UDate start = calendar->getTime(status);
    // The end is a calendar step, not a fixed number of hours: a day on which the clocks change
    // may last 23 or 25.
    calendar->add(field(unit), 1, status);
    const UDate end = calendar->getTime(status);
    // ICU calls do nothing once the status has failed, so one check covers all the steps above.
    if (U_FAILURE(status) || !(start < end)) return std::nullopt;
    return Interval{fromUDate(start), fromUDate(end)};
}

std::optional<Date> IsoCalendar::adding(Unit unit, int count, Date date) const {
    auto calendar = isoCalendar(zone_, date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // ICU pins the day when the target month is shorter: 31 January plus one month is the last day
    // of February. A negative count moves back.
    calendar->add(field(unit), count, status);
    const UDate moved = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

std::optional<std::pair<int, int>> IsoCalendar::isoWeek(Date date) const {
    auto calendar = isoCalendar(zone_, date);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The week's own year, not the calendar year: 1 January 2021 gives {2020, 53}.
    const int year = calendar->get(UCAL_YEAR_WOY, status);
    const int week = calendar->get(UCAL_WEEK_OF_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::pair{year, week};
}

std::string IsoCalendar::format(Date date, std::string_view pattern, const char* locale) const {
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed along because a string_view need not end in a null character.
    icu::SimpleDateFormat formatter(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        icu::Locale(locale), status);
    if (U_FAILURE(status)) throw std::invalid_argument("date pattern rejected: " + std::string(pattern));
    formatter.adoptTimeZone(zoneNamed(zone_).release());
    icu::UnicodeString text;
    formatter.format(toUDate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string IsoCalendar::formatRange(Date from, Date to, std::string_view skeleton, const std::string& locale) const {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateIntervalFormat> formatter(icu::DateIntervalFormat::createInstance(
        icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
        icu::Locale(locale.c_str()), status));
    if (U_FAILURE(status) || !formatter)
        throw std::invalid_argument("date skeleton rejected: " + std::string(skeleton));
    formatter->adoptTimeZone(zoneNamed(zone_).release());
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
