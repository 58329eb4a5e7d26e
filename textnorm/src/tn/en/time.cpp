/*
 * Reads a clock time aloud by peeling the span from its end: first a zone, then a meridiem, which
 * leaves only the numbers of the clock. These are two or three fields between colons or, only
 * where a meridiem was found, an hour with optional minutes after a point. The spoken meridiem and
 * zone then go back behind the words, in that order. A field out of range refuses the whole span.
 */
#include "textnorm/src/tn/en/time.h"

#include <array>
#include <vector>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::time {

namespace {

struct Zone {
    std::string_view dotted, plain, spoken;
};

constexpr std::array<Zone, 6> kZones = {{
    {"e.s.t", "est", "EST"}, {"p.s.t", "pst", "PST"}, {"c.s.t", "cst", "CST"},
    {"m.s.t", "mst", "MST"}, {"g.m.t", "gmt", "GMT"}, {"u.t.c", "utc", "UTC"},
}};

// Only 1 is singular, so a field of 0 takes the "s" as well.
std::string counted(std::uint32_t n, std::string_view label) {
    return number_to_words(n) + " " + std::string(label) + (n == 1 ? "" : "s");
}

}  // namespace

std::optional<std::uint32_t> parse_u32(std::string_view input) { return int128::parse_u32(text::trim(input)); }

// The branches run downwards, so the last is reached with minute 0 alone. Ranges are not checked
// here; parse does that before it calls.
std::string spell_hour_minute(std::uint32_t hour, std::uint32_t minute, bool say_oclock) {
    const std::string h = number_to_words(hour);
    if (minute >= 10) return h + " " + number_to_words(minute);
    if (minute >= 1) return h + " oh " + number_to_words(minute);
    return say_oclock ? h + " o'clock" : h;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view trimmed = text::trim(input);
    // Every reading of this rule holds a number: a span without a digit is none before any work.
    if (!text::has_digit(trimmed)) return std::nullopt;
    // Without a colon only a meridiem ("am", "p.m.") makes a time.
    if (trimmed.find_first_of(":mM") == std::string_view::npos) return std::nullopt;
    // Named so that it outlives t and every slice cut from t below.
    const text::Lowered lowered(trimmed);
    std::string_view t = lowered.view();
    std::string_view zone;
    for (const Zone& z : kZones) {
        if (t.size() > 4 && t.ends_with(z.dotted)) {
            t.remove_suffix(z.dotted.size());
        } else if (t.size() >= 3 && t.ends_with(z.plain)) {
            t.remove_suffix(z.plain.size());
        } else {
            continue;
        }
        zone = z.spoken;
        break;
    }
    // "10:30 pm est" is now "10:30 pm "; with the blank left on, no meridiem would match at the
    // end.
    t = text::trim_end(t);
    std::string_view meridiem;
    for (std::string_view am : {"a.m.", "p.m.", "a.m", "p.m", "am", "pm"}) {
        if (!t.ends_with(am)) continue;
        t.remove_suffix(am.size());
        meridiem = am[0] == 'a' ? "AM" : "PM";
        break;
    }
    const std::string_view clock = text::trim(t);
    std::string out;
    if (clock.find(':') != std::string_view::npos) {
        std::vector<std::uint32_t> values;
        for (std::string_view piece : text::split(clock, ':')) {
            const auto v = int128::parse_u32(text::trim(piece));
            if (!v) return std::nullopt;
            values.push_back(*v);
        }
        // Whole hours take "o'clock" only without a meridiem: 10:00 gives ten o'clock, 10:00 pm
        // gives ten PM.
        if (values.size() == 2 && values[0] <= 23 && values[1] <= 59) {
            out = spell_hour_minute(values[0], values[1], meridiem.empty());
        } else if (values.size() == 3 && values[0] <= 23 && values[1] <= 59 && values[2] <= 59) {
            // Three fields read as a duration: 1:05:30 gives one hour five minutes and thirty
            // seconds.
            out = counted(values[0], "hour") + " " + counted(values[1], "minute") + " and " +
                  counted(values[2], "second");
        } else {
            return std::nullopt;
        }
    } else {
        // "10 gmt" gets this far because its "m" passes the early test above.
        if (meridiem.empty()) return std::nullopt;
        if (const std::size_t dot = clock.find('.'); dot != std::string_view::npos) {
            const auto hour = parse_u32(clock.substr(0, dot));
            const auto minute = parse_u32(clock.substr(dot + 1));
            if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
            out = spell_hour_minute(*hour, *minute, false);
        } else {
            const auto hour = parse_u32(clock);
            if (!hour || *hour > 23) return std::nullopt;
            out = number_to_words(*hour);
        }
    }
    if (!meridiem.empty()) out += " " + std::string(meridiem);
    if (!zone.empty()) out += " " + std::string(zone);
    return out;
}

}  // namespace textnorm::tn::en::time
