/*
 * Reads a quantity by trying, in order, a decimal with a letter suffix, two sides of an area or
 * volume, the unit table, and last a rate split at its first slash. `table` collects the keys that
 * fit the end of the span and `with_unit` reads what stands before a key; the first reading wins.
 * The unit map and its index are built once and shared, and the index points into the map.
 */
#include "textnorm/src/tn/en/measure.h"

#include <algorithm>
#include <array>
#include <vector>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::measure {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kAreas = {{
    {"m2", "square meters"},       {"m²", "square meters"},       {"km2", "square kilometers"},
    {"km²", "square kilometers"},  {"cm2", "square centimeters"}, {"cm²", "square centimeters"},
    {"mm2", "square millimeters"}, {"mm²", "square millimeters"}, {"ft2", "square feet"},
    {"m3", "cubic meters"},        {"m³", "cubic meters"},        {"km3", "cubic kilometers"},
    {"km³", "cubic kilometers"},
}};

constexpr std::array<std::string_view, 4> kScaleWords = {"million", "billion", "thousand", "trillion"};

// A digit run read with "and", or none when it is past what the readers can say.
std::optional<std::string> run_words(std::string_view digits) {
    if (!text::all_digits(digits)) return std::nullopt;
    const auto v = int128::parse_u128(digits);
    if (!v || *v >= kWordsAndLimit) return std::nullopt;
    return number_to_words_and(*v);
}

// Reads "1.5-inch" as "one point five inch" and "2.5X" as "two point five x". The suffix need not
// be a known unit, and a number without a point gives nothing. `t` must not be empty, because
// back() is read; the digit test in `parse` ensures that.
std::optional<std::string> letter_suffix(std::string_view t) {
    std::string_view number, suffix;
    // The first dash decides, so "-2.5 km" leaves "2.5 km" as the suffix, which is not all letters
    // and is refused here.
    if (const std::size_t dash = t.find('-'); dash != std::string_view::npos) {
        number = t.substr(0, dash);
        suffix = t.substr(dash + 1);
    } else if (t.back() == 'x' || t.back() == 'X') {
        number = t.substr(0, t.size() - 1);
        suffix = "x";
    } else {
        return std::nullopt;
    }
    if (!text::all_alpha(suffix)) return std::nullopt;
    const std::size_t dot = number.find('.');
    if (dot == std::string_view::npos || !text::all_digits(number.substr(dot + 1))) return std::nullopt;
    const auto whole = run_words(remove_commas(number.substr(0, dot)));
    if (!whole) return std::nullopt;
    return *whole + " point " + spell_digits(number.substr(dot + 1)) + " " + std::string(suffix);
}

std::optional<std::string> dimension(std::string_view t) {
    const std::size_t blank = t.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view unit = t.substr(blank + 1);
    std::string_view spoken;
    for (const auto& [written, words] : kAreas)
        if (unit == written) spoken = words;
    if (spoken.empty()) return std::nullopt;
    const std::string_view n = t.substr(0, blank);
    const std::size_t x = n.find_first_of("xX");
    if (x == std::string_view::npos) return std::nullopt;
    const auto a = run_words(n.substr(0, x));
    const auto b = run_words(n.substr(x + 1));
    if (!a || !b) return std::nullopt;
    return *a + " by " + *b + " " + std::string(spoken);
}

std::optional<std::string> with_unit(std::string_view key, std::string_view number, const UnitInfo& unit) {
    if (number.empty()) return std::nullopt;
    // Four digits ending in 0 before "s" have the shape of a decade: "1980 s" gives nothing, while
    // "1985 s" is read as seconds.
    if (key == "s" && number.size() == 4 && text::all_digits(number) && (number[3] == '0')) return std::nullopt;
    // A scale word makes the unit plural even after 1: "1 Million km" gives "one million
    // kilometers". If the text before it is no digit run, as in "1.5 million km", the character
    // test below refuses the span.
    if (const auto [pos, len] = text::last_white_space(number); pos != std::string_view::npos) {
        const std::string last = text::ascii_lower(number.substr(pos + len));
        if (std::find(kScaleWords.begin(), kScaleWords.end(), last) != kScaleWords.end()) {
            const auto words = run_words(remove_commas(number.substr(0, pos)));
            if (words) return *words + " " + last + " " + std::string(unit.plural);
        }
    }
    bool negative = false;
    if (number.front() == '-') {
        negative = true;
        number = text::trim(number.substr(1));
    }
    const std::string plain = remove_commas(number);
    // Past this test only digits and points remain, so the values parsed below cannot be negative;
    // the cast to unsigned relies on it.
    for (char c : plain)
        if (!text::is_digit(c) && c != '.') return std::nullopt;
    const std::string sign = negative ? "minus " : "";
    if (const std::size_t dot = plain.find('.'); dot != std::string::npos) {
        const std::string_view whole = std::string_view(plain).substr(0, dot);
        const std::string_view fraction = std::string_view(plain).substr(dot + 1);
        // A point with no digit after it has no reading ("5. km" would say "point" and nothing).
        if (fraction.empty() || fraction.find('.') != std::string_view::npos) return std::nullopt;
        // A missing whole part is spoken as zero: ".5 km" gives "zero point five kilometers". A
        // decimal takes the plural, "1.0 km" included.
        const auto v = whole.empty() ? std::optional<std::int64_t>(0) : int128::parse_i64(whole);
        if (!v) return std::nullopt;
        return sign + number_to_words_and(static_cast<int128::u128>(*v)) + " point " + spell_digits(fraction) +
               " " + std::string(unit.plural);
    }
    // `v` may be dereferenced once `words` is set, as `run_words` parses the same text. It is the
    // size without the sign, so "-1 km" gives "minus one kilometer".
    const auto v = int128::parse_u128(plain);
    const auto words = run_words(plain);
    if (!words) return std::nullopt;
    return sign + *words + " " + std::string(*v == 1 ? unit.singular : unit.plural);
}

// The unit keys by their last byte, so that a span is compared only with the keys it can end with.
const std::array<std::vector<std::pair<std::string_view, const UnitInfo*>>, 256>& keys_by_last_byte() {
    static const auto index = [] {
        std::array<std::vector<std::pair<std::string_view, const UnitInfo*>>, 256> out;
        // Keys must not be empty, since back() is read. The cast keeps the bytes of non-ASCII keys
        // such as "m³" from becoming negative indexes. The stored pointers stay valid because the
        // map is static and never changed.
        for (const auto& [key, info] : units()) out[static_cast<unsigned char>(key.back())].emplace_back(key, &info);
        return out;
    }();
    return index;
}

std::optional<std::string> table(std::string_view t) {
    std::vector<std::pair<std::string_view, const UnitInfo*>> candidates;
    for (const auto& [key, info] : keys_by_last_byte()[static_cast<unsigned char>(t.back())]) {
        if (!t.ends_with(key)) continue;
        // The character before the key must be a blank or a digit, which stops "m" from matching
        // in "5km". A one-letter key needs the blank, so "5 m" is read and "5m" is not; "%" is no
        // letter and may follow the digit.
        if (t.size() > key.size()) {
            const char before = t[t.size() - key.size() - 1];
            const bool single_letter = key.size() == 1 && text::is_alpha(key[0]);
            if (!(before == ' ' || (!single_letter && text::is_digit(before)))) continue;
        }
        candidates.emplace_back(key, info);
    }
    // Longest key first, so "5 sq ft" meets "sq ft" before "ft". Two different keys of equal
    // length cannot both end the same span, so the map's unspecified order has no effect.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& [key, info] : candidates)
        if (auto r = with_unit(key, text::trim(t.substr(0, t.size() - key.size())), *info)) return r;
    return std::nullopt;
}

}  // namespace

const std::unordered_map<std::string_view, UnitInfo>& units() {
    // Keys are matched byte for byte, so case counts: "MB" is a unit and "mb" is not, and both "l"
    // and "L" are listed.
    static const std::unordered_map<std::string_view, UnitInfo> table = {
        {"mm", {"millimeter", "millimeters"}},
        {"cm", {"centimeter", "centimeters"}},
        {"m", {"meter", "meters"}},
        {"km", {"kilometer", "kilometers"}},
        {"in", {"inch", "inches"}},
        {"ft", {"foot", "feet"}},
        {"yd", {"yard", "yards"}},
        {"mi", {"mile", "miles"}},
        {"mg", {"milligram", "milligrams"}},
        {"g", {"gram", "grams"}},
        {"kg", {"kilogram", "kilograms"}},
        {"lb", {"pound", "pounds"}},
        {"lbs", {"pound", "pounds"}},
        {"oz", {"ounce", "ounces"}},
        {"t", {"ton", "tons"}},
        {"ml", {"milliliter", "milliliters"}},
        {"l", {"liter", "liters"}},
        {"L", {"liter", "liters"}},
        {"gal", {"gallon", "gallons"}},
        {"km/h", {"kilometer per hour", "kilometers per hour"}},
        {"kmh", {"kilometer per hour", "kilometers per hour"}},
        {"mph", {"mile per hour", "miles per hour"}},
        {"m/s", {"meter per second", "meters per second"}},
        {"kph", {"kilometer per hour", "kilometers per hour"}},
        {"mbps", {"megabit per second", "megabits per second"}},
        {"gbps", {"gigabit per second", "gigabits per second"}},
        {"kbps", {"kilobit per second", "kilobits per second"}},
        {"s", {"second", "seconds"}},
        {"sec", {"second", "seconds"}},
        {"min", {"minute", "minutes"}},
        {"h", {"hour", "hours"}},
        {"hr", {"hour", "hours"}},
        {"hrs", {"hour", "hours"}},
        {"°C", {"degree Celsius", "degrees Celsius"}},
        {"°F", {"degree Fahrenheit", "degrees Fahrenheit"}},
        {"°K", {"kelvin", "kelvin"}},
        {"C", {"degree Celsius", "degrees Celsius"}},
        {"F", {"degree Fahrenheit", "degrees Fahrenheit"}},
        {"KB", {"kilobyte", "kilobytes"}},
        {"MB", {"megabyte", "megabytes"}},
        {"GB", {"gigabyte", "gigabytes"}},
        {"TB", {"terabyte", "terabytes"}},
        {"sq ft", {"square foot", "square feet"}},
        {"sq m", {"square meter", "square meters"}},
        {"sq km", {"square kilometer", "square kilometers"}},
        {"mm³", {"cubic millimeter", "cubic millimeters"}},
        {"cm³", {"cubic centimeter", "cubic centimeters"}},
        {"m³", {"cubic meter", "cubic meters"}},
        {"km³", {"cubic kilometer", "cubic kilometers"}},
        {"Hz", {"hertz", "hertz"}},
        {"kHz", {"kilohertz", "kilohertz"}},
        {"MHz", {"megahertz", "megahertz"}},
        {"GHz", {"gigahertz", "gigahertz"}},
        {"psi", {"p s i", "p s i"}},
        {"atm", {"atmosphere", "atmospheres"}},
        {"%", {"percent", "percent"}},
    };
    return table;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    // Every reading of this rule holds a number: a span without a digit is none before any work.
    if (!text::has_digit(t)) return std::nullopt;
    if (auto r = letter_suffix(t)) return r;
    if (auto r = dimension(t)) return r;
    if (auto r = table(t)) return r;
    // Reached for rates the map does not list: "5 km/min" gives "five kilometers per minute".
    const std::size_t slash = t.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view left = text::trim(t.substr(0, slash));
    const auto unit = units().find(text::trim(t.substr(slash + 1)));
    if (unit == units().end()) return std::nullopt;
    // `left` holds no slash, so the recursion goes one level deep. A bare number is tried after
    // it: "5/s" gives "five per second".
    std::optional<std::string> reading = parse(left);
    if (!reading) reading = run_words(remove_commas(left));
    if (!reading) return std::nullopt;
    return *reading + " per " + std::string(unit->second.singular);
}

}  // namespace textnorm::tn::en::measure
