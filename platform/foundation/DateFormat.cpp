/*
 * Formats dates through an ICU formatter held in Impl. Both ways of building one, from styles or
 * from a skeleton, create the formatter first and then apply the time zone, throwing if either
 * step fails. After that the formatter is used only by string(), which serializes calls with the
 * mutex kept beside it.
 */
#include "platform/foundation/DateFormat.h"

#include <mutex>
#include <stdexcept>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace platform {

namespace {

icu::DateFormat::EStyle icuStyle(DateFormat::Style style) {
    switch (style) {
        case DateFormat::Style::none:
            return icu::DateFormat::kNone;
        case DateFormat::Style::shortStyle:
            return icu::DateFormat::kShort;
        case DateFormat::Style::medium:
            return icu::DateFormat::kMedium;
        case DateFormat::Style::longStyle:
            return icu::DateFormat::kLong;
        case DateFormat::Style::full:
            // Leaves the switch for the final return, which also serves a value outside the
            // enumerators.
            break;
    }
    return icu::DateFormat::kFull;
}

}  // namespace

struct DateFormat::Impl {
    std::mutex mutex;  // icu::DateFormat::format is not documented as thread-safe
    std::unique_ptr<icu::DateFormat> format;
};

DateFormat::DateFormat(Style dateStyle, Style timeStyle, std::optional<std::string> locale,
                       std::optional<std::string> timeZoneID)
    : impl_(std::make_unique<Impl>()) {
    const icu::Locale loc = locale ? icu::Locale(locale->c_str()) : icu::Locale::getDefault();
    impl_->format.reset(icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), loc));
    if (!impl_->format) throw std::invalid_argument("no date format for locale");
    setTimeZone(timeZoneID);
}

// Leaves the formatter null; it is private, and withSkeleton either fills it in or throws before
// handing the object out.
DateFormat::DateFormat() : impl_(std::make_unique<Impl>()) {}

DateFormat DateFormat::withSkeleton(const std::string& skeleton, std::optional<std::string> locale,
                                    std::optional<std::string> timeZoneID) {
    DateFormat format;
    const icu::Locale loc = locale ? icu::Locale(locale->c_str()) : icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    format.impl_->format.reset(
        icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString::fromUTF8(skeleton), loc, status));
    if (U_FAILURE(status) || !format.impl_->format) throw std::invalid_argument("no date format for " + skeleton);
    format.setTimeZone(timeZoneID);
    return format;
}

// Needs a formatter in place already. With no zone given, the formatter keeps the default zone ICU
// created it with. It takes no lock, since it runs only while the object is being built.
void DateFormat::setTimeZone(const std::optional<std::string>& timeZoneID) {
    if (timeZoneID) {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZoneID)));
        // ICU answers an unknown name with a placeholder zone that behaves like GMT, not with
        // null, so without this comparison a misspelt name would silently format in GMT.
        if (!zone || *zone == icu::TimeZone::getUnknown())
            throw std::invalid_argument("unknown time zone \"" + *timeZoneID + "\"");
        // The formatter takes ownership, hence release(): keeping the pointer here would free the
        // zone twice.
        impl_->format->adoptTimeZone(zone.release());
    }
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// moved-from object has no Impl, so string() must not be called on it.
DateFormat::~DateFormat() = default;
DateFormat::DateFormat(DateFormat&&) noexcept = default;
DateFormat& DateFormat::operator=(DateFormat&&) noexcept = default;

std::string DateFormat::string(Date date) const {
    // ICU takes milliseconds; the cast drops the finer part towards zero, so 1.2349 s becomes
    // 1234.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    icu::UnicodeString out;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->format->format(static_cast<UDate>(ms), out);
    }
    std::string text;
    out.toUTF8String(text);
    return text;
}

}  // namespace platform
