/*
 * Writes a spoken quantity with its unit symbol. parse first looks at the last word alone, then
 * tries the forms with "per" from the most special to the most general, and falls back to a plain
 * number and unit. Numbers go through read_number and unit words through the two tables, where
 * kUnits is matched against the end of a text and kFallback only against a whole unit name.
 */
#include "textnorm/src/itn/en/measure.h"

#include <array>
#include <unordered_set>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/decimal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::measure {

namespace {

// In kUnits the spoken form begins with a blank, so that " meters" cannot match the end of
// kilometers; in kFallback it does not.
struct Unit {
    std::string_view spoken;
    std::string_view symbol;
};

// Longer forms stand before the shorter forms they end with: the first that fits wins.
constexpr std::array<Unit, 90> kUnits = {{
    {" kilo watt hours", "kWh"}, {" giga watt hours", "gWh"}, {" mega watt hours", "MWh"},
    {" watt hours", "Wh"}, {" kilograms force", "kgf"}, {" astronomical units", "au"},
    {" miles per hour", "mph"}, {" kilometers per hour", "km/h"}, {" square kilometers", "km²"},
    {" square kilometer", "km²"}, {" square meters", "m²"}, {" square meter", "m²"},
    {" square feet", "sq ft"}, {" square foot", "sq ft"}, {" square miles", "sq mi"},
    {" square mile", "sq mi"}, {" cubic meters", "m³"}, {" cubic meter", "m³"},
    {" cubic deci meters", "dm³"}, {" cubic decimeters", "dm³"}, {" peta bytes", "pb"},
    {" petabytes", "pb"}, {" giga bytes", "gb"}, {" gigabytes", "gb"},
    {" mega bytes", "mb"}, {" megabytes", "mb"}, {" kilo bytes", "kb"},
    {" kilobytes", "kb"}, {" kilobits", "kb"}, {" bytes", "b"},
    {" megawatts", "mW"}, {" megawatt", "mW"}, {" kilowatts", "kW"},
    {" kilowatt", "kW"}, {" gigawatts", "gW"}, {" watts", "W"},
    {" watt", "W"}, {" horsepower", "hp"}, {" gigabits per second", "gbps"},
    {" gigabit per second", "gbps"}, {" megabits per second", "mbps"}, {" megabit per second", "mbps"},
    {" degrees celsius", "°C"}, {" degree celsius", "°C"}, {" degrees fahrenheit", "°F"},
    {" degree fahrenheit", "°F"}, {" kelvin", "K"}, {" megahertz", "mhz"},
    {" kilohertz", "khz"}, {" hertz", "hz"}, {" milli volt", "mv"},
    {" millivolts", "mv"}, {" volts", "v"}, {" volt", "v"},
    {" mega siemens", "ms"}, {" micrometers", "μm"}, {" micrometer", "μm"},
    {" nanometers", "nm"}, {" nanometer", "nm"}, {" millimeters", "mm"},
    {" millimeter", "mm"}, {" centimeters", "cm"}, {" centimeter", "cm"},
    {" kilometers", "km"}, {" kilometer", "km"}, {" meters", "m"},
    {" meter", "m"}, {" feet", "ft"}, {" foot", "ft"},
    {" miles", "mi"}, {" mile", "mi"}, {" ounces", "oz"},
    {" ounce", "oz"}, {" kilograms", "kg"}, {" kilogram", "kg"},
    {" grams", "g"}, {" gram", "g"}, {" kilo liters", "kl"},
    {" milliliters", "ml"}, {" milliliter", "ml"}, {" liters", "l"},
    {" liter", "l"}, {" c c", "cc"}, {" hectares", "ha"},
    {" hectare", "ha"}, {" hours", "h"}, {" hour", "h"},
    {" lumens", "lm"}, {" lumen", "lm"}, {" percent", "%"},
}};

// Adds names that kUnits lacks, such as litre and second, for units after square, cubic or per.
// Plain endings are matched against kUnits alone, so ten meters per second gives 10 m/s while five
// minutes gives none.
constexpr std::array<Unit, 38> kFallback = {{
    {"foot", "ft"}, {"feet", "ft"}, {"mile", "mi"}, {"miles", "mi"}, {"hour", "h"}, {"hours", "h"},
    {"gram", "g"}, {"grams", "g"}, {"meter", "m"}, {"meters", "m"}, {"liter", "l"}, {"liters", "l"},
    {"litre", "l"}, {"litres", "l"}, {"second", "s"}, {"seconds", "s"}, {"minute", "min"}, {"minutes", "min"},
    {"hectare", "ha"}, {"hectares", "ha"}, {"kilogram", "kg"}, {"kilograms", "kg"}, {"kilometer", "km"},
    {"kilometers", "km"}, {"decimeter", "dm"}, {"decimeters", "dm"}, {"deci meter", "dm"}, {"deci meters", "dm"},
    {"nanometer", "nm"}, {"nanometers", "nm"}, {"centimeter", "cm"}, {"centimeters", "cm"},
    {"millimeter", "mm"}, {"millimeters", "mm"}, {"micrometer", "μm"}, {"micrometers", "μm"},
    {"milliliter", "ml"}, {"milliliters", "ml"},
}};

// The last word of every unit the rules know, also without its trailing "s": a measure ends in one.
bool is_unit_end(std::string_view word) {
    // Built once, on first use. The views point into the constant tables and so stay valid.
    static const std::unordered_set<std::string_view> words = [] {
        std::unordered_set<std::string_view> out;
        auto add = [&](std::string_view form) {
            std::string_view last = cardinal::last_word(form);
            out.insert(last);
            while (last.ends_with('s')) last.remove_suffix(1);
            // Both forms are stored, since get_unit_symbol also accepts a unit without its final
            // s.
            out.insert(last);
        };
        for (const Unit& u : kUnits) add(u.spoken);
        for (const Unit& u : kFallback) add(u.spoken);
        return out;
    }();
    return words.contains(word);
}

// With a point the text goes to the decimal rule, which keeps a scale word: three point five
// million gives 3.5 million. Without one it is written out in full: two million gives 2000000.
std::optional<std::string> read_number(std::string_view words) {
    words = text::trim(words);
    if (words.find(" point ") != std::string_view::npos || (words.size() > 5 && words.starts_with("point ")))
        return decimal::parse(words);
    const auto n = cardinal::read_i64(words);
    if (!n) return std::nullopt;
    return std::to_string(*n);
}

// The marker must occur in l; the position is not checked here. Only a bare number may stand
// before it: two hundred per square kilometer gives 200 /km².
std::optional<std::string> per_power(std::string_view l, std::string_view marker, std::string_view power) {
    const std::size_t at = l.find(marker);
    const auto number = read_number(l.substr(0, at));
    const auto unit = get_unit_symbol(l.substr(at + marker.size()));
    if (!number || !unit) return std::nullopt;
    return *number + " /" + *unit + std::string(power);
}

std::optional<std::string> fallback(std::string_view l) {
    const auto pair = parse_number_and_unit(l);
    if (!pair) return std::nullopt;
    return pair->first + " " + pair->second;
}

}  // namespace

// The pairs keep table order and the leading blank of the spoken form. Their views point into
// kUnits, so they never dangle.
std::vector<std::pair<std::string_view, std::string_view>> get_unit_mappings() {
    std::vector<std::pair<std::string_view, std::string_view>> out;
    out.reserve(kUnits.size());
    for (const Unit& u : kUnits) out.emplace_back(u.spoken, u.symbol);
    return out;
}

// The whole text must be the unit name, unlike the match by ending in parse_number_and_unit. Only
// a final s is dropped for the singular, so foot and degree celsius need entries of their own.
std::optional<std::string> get_unit_symbol(std::string_view words) {
    const std::string_view w = text::trim(words);
    for (const Unit& u : kUnits) {
        const std::string_view f = text::trim(u.spoken);
        std::string_view singular = f;
        while (singular.ends_with('s')) singular.remove_suffix(1);
        if (w == f || w == singular) return std::string(u.symbol);
    }
    for (const Unit& u : kFallback)
        if (u.spoken == w) return std::string(u.symbol);
    return std::nullopt;
}

// Returns the number and the symbol apart so that parse can put another unit behind a slash.
// Expects lower-case, trimmed text.
std::optional<std::pair<std::string, std::string>> parse_number_and_unit(std::string_view l) {
    std::string sign;
    if (l.size() > 5 && l.starts_with("minus ")) {
        sign = "-";
        l.remove_prefix(6);
    }
    std::string unit;
    std::string_view number_words;
    // Reads the unit after the marker and leaves the words before it as the number. Callers make
    // sure that the marker is there. Feet and miles squared are written sq ft and sq mi, other
    // units get the raised digit: ten square kilometers gives km².
    auto powered = [&](std::string_view marker, bool square) -> bool {
        const std::size_t at = l.rfind(marker);
        const auto s = get_unit_symbol(l.substr(at + marker.size()));
        if (!s) return false;
        number_words = l.substr(0, at);
        if (square && *s == "ft") unit = "sq ft";
        else if (square && *s == "mi") unit = "sq mi";
        else unit = *s + (square ? "²" : "³");
        return true;
    };
    if (l.size() >= 15 && l.ends_with(" miles per hour")) {
        unit = "mph";
        number_words = l.substr(0, l.size() - 15);
    } else if (l.find(" square ") != std::string_view::npos) {
        // An unknown unit after square ends the search; the table endings are not tried.
        if (!powered(" square ", true)) return std::nullopt;
    } else if (l.find(" cubic ") != std::string_view::npos) {
        if (!powered(" cubic ", false)) return std::nullopt;
    } else {
        const Unit* found = nullptr;
        for (const Unit& u : kUnits)
            if (l.ends_with(u.spoken)) {
                found = &u;
                break;
            }
        if (!found) return std::nullopt;
        unit = found->symbol;
        number_words = text::trim(l.substr(0, l.size() - found->spoken.size()));
    }
    // Any word left over in front of the unit makes the number unreadable and the whole measure
    // none.
    const auto number = read_number(number_words);
    if (!number) return std::nullopt;
    return std::pair{sign + *number, unit};
}

std::optional<std::string> parse(std::string_view input) {
    const words::Lowered lowered(input);
    const std::string_view l = text::trim(lowered.view());
    // A cheap test that spares other spans the searches below. A new form must end in a word from
    // the two tables to get past it.
    if (!is_unit_end(cardinal::last_word(l))) return std::nullopt;
    std::optional<std::string> result;
    // Must come before the general " per " branch, which would write sixty miles per hour as 60
    // mi/h instead of 60 mph.
    if (l.size() >= 15 && l.ends_with(" miles per hour")) {
        if (const auto n = read_number(l.substr(0, l.size() - 15))) result = *n + " mph";
    } else if (l.size() >= 38 && l.ends_with(" kilograms force per square centimeter")) {
        if (const auto n = read_number(l.substr(0, l.size() - 38))) result = *n + " kgf/cm²";
    } else if (l.find(" per square ") != std::string_view::npos) {
        result = per_power(l, " per square ", "²");
    } else if (l.find(" per cubic ") != std::string_view::npos) {
        result = per_power(l, " per cubic ", "³");
    } else if (const std::size_t at = l.find(" per "); at != std::string_view::npos) {
        // Both sides must be known units: ten meters gives 10 and m, second gives s, together 10
        // m/s.
        const auto left = parse_number_and_unit(l.substr(0, at));
        const auto right = get_unit_symbol(l.substr(at + 5));
        if (left && right) result = left->first + " " + left->second + "/" + *right;
    }
    if (result) return result;
    // Reached also when a "per" branch found nothing, because some table entries contain "per"
    // themselves: gigabits alone is no entry, but five gigabits per second matches one here and
    // gives 5 gbps.
    return fallback(l);
}

}  // namespace textnorm::itn::en::measure
