/*
 * Turns raw English text into plain words in stages, each a whole-text rewrite whose output feeds
 * the next. normalize runs punctuation, then abbreviations, then normalizeNumbers, which applies
 * one expression at a time through replace. The money, decimal and percent steps may leave digits
 * behind on purpose, because the final number step spells whatever digits remain. The order of the
 * stages is therefore part of the behaviour. The tables and compiled expressions are constant and
 * shared by all calls.
 */
#include "DuzudAdeve/src/TTS/LuxTTS/LuxTtsEnglishNormalizer.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/foundation/Regex.h"

namespace DuzudAdeve::LuxTtsEnglishNormalizer {

namespace {

// Applied from top to bottom, so earlier rows can feed later ones: three ideographic full stops
// first become "..." and the last row then folds them into a single ellipsis.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> punctuations{{
    {"\uFF0C", ","}, {"\u3002", "."}, {"\uFF01", "!"}, {"\uFF1F", "?"}, {"\uFF1B", ";"},
    {"\uFF1A", ":"}, {"\u3001", ","}, {"\u2018", "'"}, {"\u201C", "\""}, {"\u201D", "\""},
    {"\u2019", "'"}, {"\u22EF", "\u2026"}, {"\u00B7\u00B7\u00B7", "\u2026"}, {"\u30FB\u30FB\u30FB", "\u2026"},
    {"...", "\u2026"},
}};

// The index of a row is also the index of its compiled expression in Expressions::abbreviations,
// so both must keep the same order and length.
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> abbreviations{{
    {"mrs", "misess"}, {"mr", "mister"},       {"dr", "doctor"},     {"st", "saint"},
    {"co", "company"}, {"jr", "junior"},       {"maj", "major"},     {"gen", "general"},
    {"drs", "doctors"}, {"rev", "reverend"},   {"lt", "lieutenant"}, {"hon", "honorable"},
    {"sgt", "sergeant"}, {"capt", "captain"},  {"esq", "esquire"},   {"ltd", "limited"},
    {"col", "colonel"}, {"ft", "fort"},        {"etc", "et cetera"}, {"btw", "by the way"},
}};

constexpr std::array<std::string_view, 20> ones{"zero",    "one",     "two",       "three",    "four",
                                                "five",    "six",     "seven",     "eight",    "nine",
                                                "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// The first two slots are blank because values below 20 are taken from `ones` before this table is
// indexed by n / 10.
constexpr std::array<std::string_view, 10> tens{"", "", "twenty", "thirty", "forty",
                                                "fifty", "sixty", "seventy", "eighty", "ninety"};
// Must stay sorted from largest to smallest: cardinalWords walks it once and carries the remainder
// down.
constexpr std::array<std::pair<std::int64_t, std::string_view>, 4> scales{
    {{1'000'000'000'000, "trillion"}, {1'000'000'000, "billion"}, {1'000'000, "million"}, {1000, "thousand"}}};
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> irregularOrdinals{
    {{"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"},
     {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}}};

struct Expressions {
    std::vector<platform::Regex> abbreviations;
    // Needs at least three characters with a digit at both ends, so in "1,000, then" the inner
    // comma goes and the one after the number stays as punctuation.
    platform::Regex commaNumber{"([0-9][0-9\\,]+[0-9])"};
    platform::Regex pounds{"£([0-9\\,]*[0-9]+)"};
    // The match has to end in a digit, so the full stop in "it costs $5." is left to close the
    // sentence.
    platform::Regex dollars{"\\$([0-9\\.\\,]*[0-9]+)"};
    platform::Regex fraction{"([0-9]+)/([0-9]+)"};
    platform::Regex decimal{"([0-9]+\\.[0-9]+)"};
    platform::Regex percent{"([0-9\\.\\,]*[0-9]+%)"};
    platform::Regex ordinal{"[0-9]+(st|nd|rd|th)"};
    platform::Regex number{"[0-9]+"};

    Expressions() {
        // The table needs its qualified name here because the member of the same name hides it.
        for (const auto& [abbreviation, expansion] : LuxTtsEnglishNormalizer::abbreviations) {
            // The word boundaries keep "st" from matching inside "1st", since a digit and a letter
            // are both word characters; the ordinal step still finds it intact.
            this->abbreviations.emplace_back("\\b" + std::string(abbreviation) + "\\b",
                                             platform::RegexOptions{.caseInsensitive = true});
        }
    }
};

// The local static is built on the first call, and the language guarantees that concurrent first
// calls construct it once.
const Expressions& expressions() {
    static const Expressions shared;
    return shared;
}

// A whole text of an optional sign and decimal digits within the signed 64-bit range.
std::optional<std::int64_t> readInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
        if (text.empty()) return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Checked before multiplying, so value * 10 + 9 cannot wrap. The bound lies far above
        // INT64_MAX / 10, so no number within the signed range is turned away here.
        if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (negative) {
        // The negative range reaches one further than the positive one; the unsigned subtraction
        // below yields INT64_MIN for that last value without signed overflow.
        if (value > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
        return static_cast<std::int64_t>(0 - value);
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// Precondition: `from` is not empty, since an empty needle matches at every position and the loop
// would not end. The search resumes behind the inserted text, so a replacement that contains
// `from` is not expanded again.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// Each digit's word, with single spaces between them.
std::string digitWords(std::string_view digits) {
    std::string words;
    for (char c : digits) {
        if (!words.empty()) words += ' ';
        words += ones[static_cast<std::size_t>(c - '0')];
    }
    return words;
}

}  // namespace

// Punctuation goes first so that the number expressions see ASCII marks: a full-width comma in
// "1，000" becomes "," and the number is then read as one thousand.
std::string normalize(const std::string& text) {
    auto result = mapPunctuations(text);
    const auto& all = expressions();
    for (std::size_t i = 0; i < abbreviations.size(); ++i) {
        const std::string expansion(abbreviations[i].second);
        result = replace(all.abbreviations[i], result, [&](const auto&) { return expansion; });
    }
    return normalizeNumbers(result);
}

std::string mapPunctuations(std::string text) {
    for (const auto& [from, to] : punctuations) text = replacingAll(std::move(text), from, to);
    return text;
}

// Each step relies on the ones before it. "$3.50" becomes " 3 dollars, 50 cents " and the last
// step spells 3 and 50; if decimals ran before dollars, the amount would be split at its point.
// Likewise "2.5%" passes through "2 point 5%" to "2 point 5 percent". Ordinals precede plain
// numbers, which would otherwise take the digits of "21st" and strand its suffix. Most results are
// padded with spaces so that words do not fuse with neighbouring text.
std::string normalizeNumbers(const std::string& text) {
    const auto& e = expressions();
    auto result = replace(e.commaNumber, text, [](const auto& g) { return replacingAll(g[1], ",", ""); });
    result = replace(e.pounds, result, [](const auto& g) { return g[1] + " pounds"; });
    result = replace(e.dollars, result, [](const auto& g) { return expandDollars(g[1]); });
    result = replace(e.fraction, result, [](const auto& g) {
        return expandFraction(readInteger(g[1]).value_or(0), readInteger(g[2]).value_or(1));
    });
    result = replace(e.decimal, result, [](const auto& g) { return replacingAll(g[1], ".", " point "); });
    result = replace(e.percent, result, [](const auto& g) { return replacingAll(g[1], "%", " percent"); });
    result = replace(e.ordinal, result, [](const auto& g) { return " " + ordinalWords(g[0]) + " "; });
    result = replace(e.number, result, [](const auto& g) {
        // A run past the 64-bit range (an account number, say) is read digit by digit, never as a value.
        if (const auto value = readInteger(g[0])) return expandNumber(*value);
        return " " + digitWords(g[0]) + " ";
    });
    return result;
}

std::string replace(const platform::Regex& expression, const std::string& text,
                    const std::function<std::string(const std::vector<std::string>&)>& transform) {
    const auto matches = expression.allMatches(text);
    if (matches.empty()) return text;
    std::string result = text;
    // Match offsets refer to the unchanged text, so working backwards keeps the offsets of the
    // earlier matches valid while the string changes length.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        std::vector<std::string> groups;
        groups.reserve(match->groups.size());
        // Absent groups still take a slot, so the transforms can index g[1] and g[2] by their
        // position in the expression.
        for (const auto& group : match->groups) groups.push_back(group.value_or(""));
        result.replace(match->begin, match->end - match->begin, transform(groups));
    }
    return result;
}

// Splits at the dots and returns digits, not words. "$.50" has an empty first part, which counts
// as zero dollars and gives " 50 cents ".
std::string expandDollars(const std::string& digits) {
    std::vector<std::string> parts{""};
    for (char c : digits) {
        if (c == '.') parts.emplace_back();
        else parts.back() += c;
    }
    // More than one dot is not an amount in dollars and cents, so the digits are kept as written.
    if (parts.size() > 2) return " " + digits + " dollars ";
    const auto dollars = readInteger(parts[0]).value_or(0);
    const auto cents = parts.size() > 1 ? readInteger(parts[1]).value_or(0) : 0;
    const std::string dollarUnit = dollars == 1 ? "dollar" : "dollars";
    const std::string centUnit = cents == 1 ? "cent" : "cents";
    if (dollars != 0 && cents != 0) {
        return " " + std::to_string(dollars) + " " + dollarUnit + ", " + std::to_string(cents) + " " + centUnit + " ";
    }
    if (dollars != 0) return " " + std::to_string(dollars) + " " + dollarUnit + " ";
    if (cents != 0) return " " + std::to_string(cents) + " " + centUnit + " ";
    return " zero dollars ";
}

// Halves and quarters have their own names; other denominators go through ordinalize, so 1/3 gives
// " one third ".
std::string expandFraction(std::int64_t numerator, std::int64_t denominator) {
    if (numerator == 1 && denominator == 2) return " one half ";
    if (numerator == 1 && denominator == 4) return " one quarter ";
    if (denominator == 2) return " " + cardinalWords(numerator) + " halves ";
    if (denominator == 4) return " " + cardinalWords(numerator) + " quarters ";
    return " " + cardinalWords(numerator) + " " + ordinalize(cardinalWords(denominator)) + " ";
}

// Reads the leading digits and drops the suffix: "21st" gives 21, then "twenty-one", then
// "twenty-first". Text without leading digits, or with a value beyond 64 bits, comes back
// unchanged.
std::string ordinalWords(const std::string& text) {
    std::size_t end = 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == 0) return text;
    const auto value = readInteger(std::string_view(text).substr(0, end));
    if (!value) return text;
    return ordinalize(cardinalWords(*value));
}

// Values strictly between 1000 and 3000 are read like years: 1984 is "nineteen eighty-four", 1905
// "nineteen oh five", 1900 "nineteen hundred". 2000 to 2009 are taken out first, as the pair rule
// would give "twenty hundred" and "twenty oh five". The rule applies to counts as well, because
// nothing here tells them from years.
std::string expandNumber(std::int64_t n) {
    if (n > 1000 && n < 3000) {
        if (n == 2000) return " two thousand ";
        if (n > 2000 && n < 2010) return " two thousand " + cardinalWords(n % 100) + " ";
        const auto hundreds = n / 100;
        const auto rest = n % 100;
        if (rest == 0) return " " + cardinalWords(hundreds) + " hundred ";
        if (rest < 10) return " " + cardinalWords(hundreds) + " oh " + cardinalWords(rest) + " ";
        return " " + cardinalWords(hundreds) + " " + cardinalWords(rest) + " ";
    }
    return " " + cardinalWords(n) + " ";
}

// Recursive by magnitude: 1234567 gives "one million, two hundred thirty-four thousand, five
// hundred sixty-seven". Above the trillions the count of trillions is itself spelled by the same
// call.
std::string cardinalWords(std::int64_t n) {
    if (n == INT64_MIN) return "minus " + digitWords(std::to_string(n).substr(1));  // no positive counterpart
    if (n < 0) return "minus " + cardinalWords(-n);
    if (n <= 19) return std::string(ones[static_cast<std::size_t>(n)]);
    if (n <= 99) {
        std::string words(tens[static_cast<std::size_t>(n / 10)]);
        if (n % 10 != 0) words += "-" + std::string(ones[static_cast<std::size_t>(n % 10)]);
        return words;
    }
    if (n <= 999) {
        std::string words = std::string(ones[static_cast<std::size_t>(n / 100)]) + " hundred";
        if (n % 100 != 0) words += " " + cardinalWords(n % 100);
        return words;
    }
    std::string words;
    for (const auto& [scale, name] : scales) {
        if (n >= scale) {
            if (!words.empty()) words += ", ";
            words += cardinalWords(n / scale) + " " + std::string(name);
            n %= scale;
        }
    }
    // A remainder of zero adds nothing, so 1000000 is just "one million". Zero itself was answered
    // from `ones` above.
    if (n > 0) {
        if (!words.empty()) words += ", ";
        words += cardinalWords(n);
    }
    return words;
}

// Changes the last word and keeps what precedes it: "twenty-one" becomes "twenty-first", "twenty"
// becomes "twentieth" and "one hundred" becomes "one hundredth".
std::string ordinalize(const std::string& words) {
    const auto cut = words.find_last_of(" -");
    const std::string last = cut == std::string::npos ? words : words.substr(cut + 1);
    std::string ordinal;
    for (const auto& [cardinal, irregular] : irregularOrdinals) {
        if (last == cardinal) ordinal = irregular;
    }
    if (ordinal.empty()) {
        ordinal = !last.empty() && last.back() == 'y' ? last.substr(0, last.size() - 1) + "ieth" : last + "th";
    }
    if (cut == std::string::npos || cut == 0) return ordinal;
    return words.substr(0, cut + 1) + ordinal;
}

}  // namespace DuzudAdeve::LuxTtsEnglishNormalizer
