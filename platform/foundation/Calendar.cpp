#include "platform/foundation/Calendar.h"

#include <limits>
#include <stdexcept>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace platform {

namespace {

using Date = Calendar::Date;

UDate toUDate(Date d) {
    return Calendar::icuMillis(d);
}
Date fromUDate(UDate ms) {
    return Calendar::fromIcuMillis(ms);
}

}  // namespace

double Calendar::icuMillis(Date d) {
    return static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(d.time_since_epoch()).count()) /
           1000.0;
}

Calendar::Date Calendar::fromIcuMillis(double ms) {
    return Date(
        std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(static_cast<std::int64_t>(ms * 1000.0))));
}

struct Calendar::Impl {
    std::unique_ptr<icu::Calendar> prototype;

    // icu::Calendar is stateful, so each query works on its own copy.
    std::unique_ptr<icu::Calendar> fresh() const { return std::unique_ptr<icu::Calendar>(prototype->clone()); }
};

Calendar::Calendar(const std::string& timeZoneID) : impl_(std::make_unique<Impl>()) {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneID)));
    if (!zone || *zone == icu::TimeZone::getUnknown()) throw std::invalid_argument("unknown time zone: " + timeZoneID);
    UErrorCode status = U_ZERO_ERROR;
    impl_->prototype = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
    if (U_FAILURE(status)) throw std::invalid_argument("no calendar for time zone: " + timeZoneID);
}

Calendar Calendar::current() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string name;
    id.toUTF8String(name);
    try {
        return Calendar(name);
    } catch (const std::invalid_argument&) {
        return Calendar("UTC");
    }
}

Calendar::Calendar(const Calendar& other) : impl_(std::make_unique<Impl>()) {
    impl_->prototype = other.impl_->fresh();
}

Calendar& Calendar::operator=(const Calendar& other) {
    if (this != &other) impl_->prototype = other.impl_->fresh();
    return *this;
}

Calendar::~Calendar() = default;

std::string Calendar::timeZoneID() const {
    icu::UnicodeString id;
    impl_->prototype->getTimeZone().getID(id);
    std::string name;
    id.toUTF8String(name);
    return name;
}

std::optional<std::pair<int, int>> Calendar::dayAndMonth(Date date) const {
    auto cal = impl_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    const int day = cal->get(UCAL_DATE, status);
    const int month = cal->get(UCAL_MONTH, status) - UCAL_JANUARY + 1;
    if (U_FAILURE(status)) return std::nullopt;
    return std::pair{day, month};
}

Date Calendar::startOfDay(Date date) const {
    auto cal = impl_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    UDate start = cal->getTime(status);
    if (U_FAILURE(status)) return date;
    return fromUDate(start);
}

std::optional<Date> Calendar::addingDays(std::int64_t days, Date date) const {
    if (days > std::numeric_limits<std::int32_t>::max() || days < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    auto cal = impl_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    cal->add(UCAL_DATE, static_cast<std::int32_t>(days), status);
    UDate moved = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(moved);
}

std::optional<std::int64_t> Calendar::daysBetween(Date from, Date to) const {
    auto cal = impl_->fresh();
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(from), status);
    std::int32_t days = cal->fieldDifference(toUDate(to), UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return days;
}

}  // namespace platform
