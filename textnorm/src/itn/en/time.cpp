/*
 * Turns a spoken clock time into digits such as 05:30 p.m., or gives no value when the text does
 * not read as a time. parse works from the end inwards: it cuts off a zone, then a period of the
 * day, and tries the past, o'clock and to phrases before word_form gets the rest. Two views run
 * side by side, l lower-cased for matching and t as typed, so that typed letters can reach the
 * output. The digits are written by format_time on each path.
 */
#include "textnorm/src/itn/en/time.h"

#include <array>
#include <cstdio>
#include <vector>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::time {

namespace {

// The spellings are matched against lower-cased text only; the zone that is written out is built
// from the typed letters.
struct Zone {
    std::string_view spaced;
    std::string_view compact;
};
constexpr std::array<Zone, 5> kZones = {{{"g m t", "gmt"}, {"e s t", "est"}, {"p s t", "pst"}, {"c s t", "cst"}, {"m s t", "mst"}}};
// The leading space makes a period follow another word: "five pm" loses its " pm", while "pm"
// alone is left whole and then refused by word_form.
constexpr std::array<std::string_view, 7> kPeriods = {" a m", " am", " p m", " pm", " in the morning", " in the afternoon",
                                                      " in the evening"};

using words::strip_prefix_repeatedly;
using words::strip_suffix_repeatedly;

// Hours count back on a clock face, so "quarter to one" lands on 12, not 0.
std::int64_t hour_before(std::int64_t h) { return h == 1 ? 12 : h - 1; }

std::optional<int> hour_word(std::string_view w) {
    const auto v = cardinal::ones_value(w);
    if (v && *v >= 1 && *v <= 12) return *v;
    return std::nullopt;
}

// The word form: an hour word and its minutes, or one number with a period or a zone.
std::optional<std::string> word_form(std::string_view r, std::string_view period, std::string_view zone) {
    const std::vector<std::string_view> words = text::split_white_space(r);
    // Nothing is left here when the text was a zone alone, such as "gmt".
    if (words.empty()) return std::nullopt;
    if (words.size() == 1) {
        // A lone number is a time only beside a period or a zone: "five p m" gives 05:00 p.m.,
        // "five" gives nothing.
        if (period.empty() && zone.empty()) return std::nullopt;
        const auto h = cardinal::read_i64(words[0]);
        if (!h || *h < 1 || *h > 24) return std::nullopt;
        return format_time(*h, 0, period, zone);
    }
    const auto h = hour_word(words[0]);
    if (!h) return std::nullopt;
    const std::span<const std::string_view> minutes = std::span(words).subspan(1);
    std::optional<std::int64_t> m;
    if (minutes.size() == 1) {
        m = cardinal::read_i64(minutes[0]);
        if (m && *m >= 60) m.reset();
    } else if (minutes.size() == 2 && (minutes[0] == "o" || minutes[0] == "oh")) {
        // After "o" or "oh" only a value below ten fits: "five oh five" gives 05:05, "five oh ten"
        // is refused.
        m = cardinal::read_i64(minutes[1]);
        if (m && *m >= 10) m.reset();
    } else if (minutes.size() == 2) {
        const auto t = cardinal::tens_value(minutes[0]);
        const auto o = cardinal::ones_value(minutes[1]);
        // A tens word up to fifty and a digit word make the minutes: "five forty five" gives
        // 05:45, "five sixty two" is refused.
        if (t && *t <= 50 && o && *o >= 1 && *o <= 9) {
            m = cardinal::read_i64(cardinal::join(minutes));
            if (m && *m > 59) m.reset();
        }
    }
    if (!m || *m < 0) return std::nullopt;
    // From ten o'clock on, two-digit minutes need a period or a zone: "ten thirty" alone is
    // refused, while "nine thirty", "ten oh five" and "ten thirty p m" pass.
    if (*h >= 10 && period.empty() && zone.empty() && *m >= 10) return std::nullopt;
    return format_time(*h, *m, period, zone);
}

}  // namespace

std::string format_time(std::int64_t hour, std::int64_t minute, std::string_view period, std::string_view zone) {
    // Two 64-bit numbers take at most 20 characters each, so with the colon and the final zero 42
    // bytes are enough.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(hour), static_cast<long long>(minute));
    std::string out = buffer;
    if (!period.empty()) out += " " + std::string(period);
    if (!zone.empty()) out += " " + std::string(zone);
    return out;
}

std::optional<std::string> parse(std::string_view input) {
    std::string_view t = text::trim(input);
    {
        // A time opens with a number or "quarter" or "half", or ends in a period of the day or a zone.
        const words::Lowered quick(t);
        const std::string_view l = quick.view();
        const std::string_view first = cardinal::first_word(l);
        // The zones end in t and the periods in m, ing or noon. A new table entry with another
        // ending would be turned away here unless the text opens with a number, quarter or half.
        if (!cardinal::is_number_word(first) && first != "quarter" && first != "half" && !l.ends_with('m') &&
            !l.ends_with('t') && !l.ends_with("ing") && !l.ends_with("noon"))
            return std::nullopt;
    }
    const std::string lowered = text::lower(t);
    // Cutting the typed text by lengths measured on the lower-cased one needs both to line up.
    if (lowered.size() != t.size()) return std::nullopt;
    std::string_view l = lowered;

    std::string zone;
    for (const Zone& z : kZones) {
        std::string_view found;
        if (l.size() > 4 && l.ends_with(z.spaced)) found = z.spaced;
        else if (l.size() >= 3 && l.ends_with(z.compact)) found = z.compact;
        if (found.empty()) continue;
        // Typed case is kept and blanks are dropped: "E S T" is written EST.
        for (char c : t.substr(t.size() - found.size()))
            if (c != ' ') zone += c;
        l = text::trim(l.substr(0, l.size() - found.size()));
        t = t.substr(0, t.size() - found.size());
        break;
    }

    std::string period;
    for (std::string_view p : kPeriods) {
        const bool in_the = p.starts_with(" in the");
        if (in_the && l.size() < (p == " in the afternoon" ? 17u : 15u)) continue;
        if (!l.ends_with(p)) continue;
        if (in_the) {
            period = p.find("morning") != std::string_view::npos ? "a.m." : "p.m.";
        } else {
            // Cutting the zone can leave a blank at the end of t, which would shift the tail
            // measured next.
            const std::string_view typed = text::trim(t);
            const std::string_view tail = text::trim(typed.substr(typed.size() >= p.size() ? typed.size() - p.size() : 0));
            bool all_upper = true;
            for (char c : tail)
                if (text::is_lower(c)) all_upper = false;
            // This test works only for the letter forms, since " in the afternoon" holds an a too;
            // the phrases are settled in the branch above.
            const bool am = p.find('a') != std::string_view::npos;
            if (all_upper) period = text::ascii_upper(tail).find('A') != std::string::npos ? "A.M." : "P.M.";
            else period = am ? "a.m." : "p.m.";
        }
        l = text::trim(l.substr(0, l.size() - p.size()));
        break;
    }
    const std::string_view r = l;

    // An hour that cannot be read falls through to the later forms, here and in the next two
    // tests.
    if (r.size() >= 13 && r.starts_with("quarter past "))
        if (const auto h = cardinal::read_i64(strip_prefix_repeatedly(r, "quarter past ")))
            return format_time(*h, 15, period, zone);
    if (r.size() >= 10 && r.starts_with("half past "))
        if (const auto h = cardinal::read_i64(strip_prefix_repeatedly(r, "half past ")))
            return format_time(*h, 30, period, zone);
    if ((r.size() >= 8 && r.ends_with(" o'clock")) || (r.size() >= 7 && r.ends_with(" oclock")))
        if (const auto h = cardinal::read_i64(strip_suffix_repeatedly(strip_suffix_repeatedly(r, " o'clock"), " oclock")))
            return format_time(*h, 0, period, zone);
    if (r.size() >= 11 && r.starts_with("quarter to ")) {
        if (const auto h = cardinal::read_i64(strip_prefix_repeatedly(r, "quarter to ")))
            return format_time(hour_before(*h), 45, period, zone);
        return word_form(r, period, zone);
    }
    if (r.find(" to ") != std::string_view::npos) {
        const std::vector<std::string_view> parts = words::split_on(r, " to ");
        if (parts.size() == 2)
            if (const auto h = cardinal::read_i64(parts[1])) {
                std::string_view minute_text = parts[0];
                for (std::string_view unit : {" min", " mins", " minute", " minutes"})
                    minute_text = strip_suffix_repeatedly(minute_text, unit);
                // With "ten minutes to five" the unit is cut, m is 10 and h is 5, which gives
                // 04:50.
                if (const auto m = cardinal::read_i64(minute_text))
                    return format_time(hour_before(*h), 60 - *m, period, zone);
                // With a period or a zone, words before the minutes may stay: "Meet at ten to five
                // p m" gives "Meet at 04:50 p.m.".
                if (!period.empty() || !zone.empty()) {
                    const auto minute_words = text::split_white_space(minute_text);
                    // For no words this wraps around, but m is then empty and keep goes unused.
                    const std::size_t keep = minute_words.size() - 1;
                    const auto m = minute_words.size() >= 2 ? cardinal::read_i64(minute_words.back()) : std::nullopt;
                    if (m && *m >= 1 && *m <= 59 && *h >= 1 && *h <= 24) {
                        const auto typed_words = text::split_white_space(t);
                        // t still holds the words after the minutes, which does no harm because
                        // only the first keep words are taken.
                        const auto& source = typed_words.size() > keep ? typed_words : minute_words;
                        return cardinal::join(std::span(source).first(keep)) + " " +
                               format_time(hour_before(*h), 60 - *m, period, zone);
                    }
                }
            }
    }
    return word_form(r, period, zone);
}

}  // namespace textnorm::itn::en::time
