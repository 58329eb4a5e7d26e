/*
 * Turns the content of a say-as element into words to be spoken. The entry point normalises the
 * requested kind and passes the trimmed content to one reading, which extracts integers from it
 * and builds the phrase from a few shared number helpers. Dates and years combine cardinals,
 * ordinals and month names, and times split into durations and clock times. Content that a number,
 * date, time or fraction reading cannot interpret comes back as text instead of raising an error.
 */
#include "DuzudAdeve/TTS/FrontEnd/SayAsInterpreter.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SSML/SayAsReadings.h"

#include <array>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace SayAsReadings {

namespace {
// Index 0 is a blank filler so that the number itself is the index; ordinalWord looks up only 1 to
// 19 here.
constexpr std::array<std::string_view, 20> ordinalWords{
    "",        "first",    "second",     "third",      "fourth",    "fifth",    "sixth",
    "seventh", "eighth",   "ninth",      "tenth",      "eleventh",  "twelfth",  "thirteenth",
    "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
constexpr std::array<std::string_view, 13> monthNames{"",     "January", "February",  "March",   "April",
                                                      "May",  "June",    "July",      "August",  "September",
                                                      "October", "November", "December"};
constexpr std::array<std::string_view, 10> digitWords{"zero", "one", "two",   "three", "four",
                                                      "five", "six", "seven", "eight", "nine"};

const platform::Regex& digitPattern() {
    static const platform::Regex pattern("\\d+");
    return pattern;
}
// Digits count as minutes only when an apostrophe follows directly; secondPattern does the same
// with a double quote.
const platform::Regex& minutePattern() {
    static const platform::Regex pattern("(\\d+)'");
    return pattern;
}
const platform::Regex& secondPattern() {
    static const platform::Regex pattern("(\\d+)\"");
    return pattern;
}

// Drops everything but number characters, and hyphens on request, so 1,234 becomes 1234. A kept
// hyphen can serve as a minus sign, but one between digits, as in 3-4, makes the later integer
// parse fail.
std::string numberCharacters(std::string_view text, bool keepHyphens) {
    std::string out;
    for (const auto& character : platform::text::graphemes(text)) {
        if (platform::text::isNumberCharacter(character) || (keepHyphens && character == "-")) out += character;
    }
    return out;
}

// The size test must come first, since the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Empty pieces are dropped, so a leading, trailing or doubled separator adds nothing: splitting 1:
// at the colon gives just 1.
std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto at = text.find(separator, start);
        const auto end = at == std::string_view::npos ? text.size() : at;
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return pieces;
}

// Does no range check; formatDate makes sure that m is 1 to 12 before calling.
std::string month(std::int64_t m) { return std::string(monthNames[static_cast<std::size_t>(m)]); }
}  // namespace

// Falls back to plain digits when the platform has no spelling for n.
std::string cardinal(std::int64_t n) {
    auto words = platform::text::spellOut(n);
    return words.empty() ? std::to_string(n) : words;
}

std::string interpretCharacters(std::string_view text) {
    return platform::text::joined(platform::text::graphemes(text), " ");
}

std::string interpretCardinal(std::string_view text) {
    const auto kept = numberCharacters(text, true);
    if (auto n = parseInteger(kept)) {
        auto words = platform::text::spellOut(*n);
        if (!words.empty()) return words;
    }
    return std::string(text);
}

// Hyphens are not kept and letters are dropped, so 21st is read from 21 and a leading minus is
// ignored.
std::string interpretOrdinal(std::string_view text) {
    if (auto n = parseInteger(numberCharacters(text, false))) return ordinalWord(*n);
    return std::string(text);
}

// Numbers outside the table are spelled as cardinals first and then have their ending changed;
// without a spelling the result is digits plus th.
std::string ordinalWord(std::int64_t n) {
    if (n >= 1 && n <= 19) return std::string(ordinalWords[static_cast<std::size_t>(n)]);
    auto words = platform::text::spellOut(n);
    if (words.empty()) return std::to_string(n) + "th";
    return addOrdinalSuffix(std::move(words), n);
}

// Turns the last word of a spelled cardinal into its ordinal. n must be the number that words
// spells, because its remainders choose which ending to look for.
std::string addOrdinalSuffix(std::string words, std::int64_t n) {
    const auto replaceEnding = [&](std::string_view ending, std::string_view by) {
        words.replace(words.size() - ending.size(), ending.size(), by);
        return words;
    };
    struct Teen {
        std::int64_t remainder;
        std::string_view ending, by;
    };
    // Teens go before units: for 112 the unit loop would look for two, not find it and produce
    // twelveth.
    for (const Teen& teen : {Teen{11, "eleven", "eleventh"}, Teen{12, "twelve", "twelfth"},
                             Teen{13, "thirteen", "thirteenth"}}) {
        if (n % 100 == teen.remainder && endsWith(words, teen.ending)) return replaceEnding(teen.ending, teen.by);
    }
    struct Unit {
        std::int64_t remainder;
        std::string_view ending, by;
    };
    for (const Unit& unit : {Unit{0, "y", "ieth"}, Unit{1, "one", "first"}, Unit{2, "two", "second"},
                             Unit{3, "three", "third"}, Unit{5, "five", "fifth"}, Unit{8, "eight", "eighth"},
                             Unit{9, "nine", "ninth"}}) {
        if (n % 10 == unit.remainder) {
            // Twenty ends in y and becomes twentieth, while one hundred has the same remainder 0
            // but another ending and just gains th.
            if (endsWith(words, unit.ending)) return replaceEnding(unit.ending, unit.by);
            return words + "th";
        }
    }
    return words + "th";
}

// Reads four-digit years in pairs: 1987 splits into 19 and 87, and 1905 becomes nineteen oh five.
// Years outside 1000 to 9999 are read as plain cardinals.
std::string interpretYear(std::int64_t year) {
    if (year < 1000 || year > 9999) return cardinal(year);
    const std::int64_t hi = year / 100;
    const std::int64_t lo = year % 100;
    // Round centuries are read as hundreds, so 1900 is nineteen hundred, with 2000 as the
    // exception.
    if (lo == 0) return year == 2000 ? "two thousand" : cardinal(hi) + " hundred";
    // Has to precede the general pairing, which would read 2005 as twenty oh five instead of two
    // thousand five.
    if (year >= 2001 && year <= 2009) return "two thousand " + cardinal(lo);
    if (lo >= 10) return cardinal(hi) + " " + cardinal(lo);
    return cardinal(hi) + " oh " + cardinal(lo);
}

std::string interpretDigits(std::string_view text) {
    std::vector<std::string> words;
    for (const auto& character : platform::text::graphemes(text)) {
        // The range test keeps the table index valid; characters that do not parse as one digit
        // are skipped, so 5-0 gives five zero.
        if (auto d = parseInteger(character); d && *d >= 0 && *d <= 9) {
            words.emplace_back(digitWords[static_cast<std::size_t>(*d)]);
        }
    }
    return platform::text::joined(words, " ");
}

std::string interpretTelephone(std::string_view text) { return interpretDigits(numberCharacters(text, false)); }

// Takes each run of digits as one component, whatever separates them: 2024-03-05 gives 2024, 3 and
// 5, the hyphens not being read as signs. Runs too large for 64 bits are skipped.
std::vector<std::int64_t> extractDateComponents(std::string_view text) {
    std::vector<std::int64_t> components;
    for (const auto& match : digitPattern().allMatches(text)) {
        if (auto n = parseInteger(match.text)) components.push_back(*n);
    }
    return components;
}

// The format gives the position of each component. Too few components or a month outside 1 to 12
// yields an empty string, which interpretDate takes as a failure; surplus components are ignored.
std::string formatDate(const std::vector<std::int64_t>& c, std::string_view format) {
    const auto validMonth = [](std::int64_t m) { return m >= 1 && m <= 12; };
    const auto join = [](std::initializer_list<std::string> words) {
        return platform::text::joined(std::vector<std::string>(words), " ");
    };
    if (format == "dmy") {
        if (c.size() < 3 || !validMonth(c[1])) return {};
        return join({ordinalWord(c[0]), month(c[1]), interpretYear(c[2])});
    }
    if (format == "ymd") {
        if (c.size() < 3 || !validMonth(c[1])) return {};
        return join({interpretYear(c[0]), month(c[1]), ordinalWord(c[2])});
    }
    if (format == "md") {
        if (c.size() < 2 || !validMonth(c[0])) return {};
        return join({month(c[0]), ordinalWord(c[1])});
    }
    if (format == "dm") {
        if (c.size() < 2 || !validMonth(c[1])) return {};
        return join({ordinalWord(c[0]), month(c[1])});
    }
    if (format == "y") return c.empty() ? std::string() : interpretYear(c[0]);
    if (format == "m") return c.empty() || !validMonth(c[0]) ? std::string() : month(c[0]);
    if (format == "d") return c.empty() ? std::string() : ordinalWord(c[0]);
    // Reached by mdy and by every format not recognised above, so 12/25/2023 starts with December.
    if (c.size() < 3 || !validMonth(c[0])) return {};
    return join({month(c[0]), ordinalWord(c[1]), interpretYear(c[2])});
}

std::string interpretDate(std::string_view text, const std::optional<std::string>& format) {
    const auto components = extractDateComponents(text);
    if (components.empty()) return std::string(text);
    auto reading = formatDate(components, format ? platform::text::lowercased(*format) : std::string("mdy"));
    return reading.empty() ? std::string(text) : reading;
}

std::string interpretTime(std::string_view text) {
    // Quote marks are tested before the colon, so a text holding both is read as a duration.
    if (text.find('\'') != std::string_view::npos || text.find('"') != std::string_view::npos) {
        return interpretDuration(text);
    }
    if (text.find(':') != std::string_view::npos) return interpretClockTime(text);
    return std::string(text);
}

// A missing or unparsable amount counts as 0 and zero amounts are left out: 0'5" reads as five
// seconds. If neither part remains, the text is returned as it came.
std::string interpretDuration(std::string_view text) {
    const auto amount = [&](const platform::Regex& pattern) -> std::int64_t {
        auto match = pattern.firstMatch(text);
        if (!match || !match->groups[1]) return 0;
        return parseInteger(*match->groups[1]).value_or(0);
    };
    const std::int64_t minutes = amount(minutePattern());
    const std::int64_t seconds = amount(secondPattern());
    std::vector<std::string> parts;
    if (minutes >= 1) parts.push_back(cardinal(minutes) + (minutes == 1 ? " minute" : " minutes"));
    if (seconds >= 1) parts.push_back(cardinal(seconds) + (seconds == 1 ? " second" : " seconds"));
    if (parts.empty()) return std::string(text);
    return platform::text::joined(parts, " ");
}

// Uses the first two numbers and ignores a third. A piece with other characters is dropped, so
// 3:05 pm leaves only the hour and the text is returned unchanged.
std::string interpretClockTime(std::string_view text) {
    std::vector<std::int64_t> numbers;
    for (const auto& piece : split(text, ':')) {
        if (auto n = parseInteger(platform::text::trimmingSpacesAndTabs(piece))) numbers.push_back(*n);
    }
    if (numbers.size() < 2) return std::string(text);
    const std::int64_t hour = numbers[0];
    const std::int64_t minute = numbers[1];
    if (minute == 0) return cardinal(hour) + " o'clock";
    // Single-digit minutes get a spoken zero: 3:05 becomes three oh five.
    if (minute >= 1 && minute <= 9) return cardinal(hour) + " oh " + cardinal(minute);
    return cardinal(hour) + " " + cardinal(minute);
}

// Halves and quarters have their own words; other denominators use the ordinal, with a plural s
// unless the numerator is 1, as in 2/3, two thirds.
std::string spellFraction(std::int64_t numerator, std::int64_t denominator) {
    if (denominator == 2 || denominator == 4) {
        const bool half = denominator == 2;
        if (numerator == 1) return half ? "one half" : "one quarter";
        return cardinal(numerator) + (half ? " halves" : " quarters");
    }
    return cardinal(numerator) + " " + ordinalWord(denominator) + (numerator == 1 ? "" : "s");
}

// Needs exactly two integers around the slash and a positive denominator; otherwise the caller
// gets nullopt and can try another reading.
std::optional<std::string> parseFractionPart(std::string_view text) {
    const auto pieces = split(text, '/');
    if (pieces.size() != 2) return std::nullopt;
    const auto numerator = parseInteger(platform::text::trimmingSpacesAndTabs(pieces[0]));
    const auto denominator = parseInteger(platform::text::trimmingSpacesAndTabs(pieces[1]));
    if (!numerator || !denominator || *denominator <= 0) return std::nullopt;
    return spellFraction(*numerator, *denominator);
}

std::string interpretFraction(std::string_view text) {
    std::string spaced(text);
    // A plus sign may join the whole number to the fraction, so 1+1/2 and 1 1/2 both read as one
    // and one half.
    for (char& c : spaced) {
        if (c == '+') c = ' ';
    }
    const auto pieces = split(spaced, ' ');
    if (pieces.size() == 2) {
        if (auto whole = parseInteger(pieces[0])) {
            if (auto part = parseFractionPart(pieces[1])) return cardinal(*whole) + " and " + *part;
        }
    }
    // Tries the whole text again, because a space may also stand beside the slash: 1 /2 splits
    // into two pieces above, fails there and is read here as one half.
    if (auto part = parseFractionPart(text)) return *part;
    return std::string(text);
}

}  // namespace SayAsReadings

std::string SayAsInterpreter::interpret(std::string_view content, std::string_view interpretAs,
                                        const std::optional<std::string>& format) {
    using namespace SayAsReadings;
    // Lowercasing and trimming make the kind tolerant of case and of surrounding spaces and tabs.
    const std::string kind = platform::text::lowercased(platform::text::trimmingSpacesAndTabs(interpretAs));
    const std::string text = platform::text::trimmingSpacesAndTabs(content);
    if (kind == "characters" || kind == "spell-out") return interpretCharacters(text);
    if (kind == "cardinal" || kind == "number") return interpretCardinal(text);
    if (kind == "ordinal") return interpretOrdinal(text);
    if (kind == "year") {
        const auto digits = numberCharacters(text, false);
        if (auto n = parseInteger(digits); n && !digits.empty()) return interpretYear(*n);
        return std::string(content);
    }
    if (kind == "digits") return interpretDigits(text);
    if (kind == "date") return interpretDate(text, format);
    if (kind == "time") return interpretTime(text);
    if (kind == "telephone") return interpretTelephone(text);
    if (kind == "fraction") return interpretFraction(text);
    // An unknown kind returns the original content, with its outer spaces, whereas the readings
    // above work on the trimmed text.
    return std::string(content);
}

}  // namespace DuzudAdeve
