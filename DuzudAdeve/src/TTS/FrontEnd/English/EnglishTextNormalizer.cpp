/*
 * Spells out the numbers of English text through a chain of passes, each working on the text the
 * previous one left. A pass pairs a pattern with a spelling function, which may decline a match;
 * the digits then stay and a later, broader pass may take them. Readings come from
 * SayAsInterpreter and are refused while a digit is left in them, so no pass sees digits produced
 * by an earlier one. The front-end entry point asks a grammar first and runs this chain when the
 * grammar gives nothing or changes nothing.
 */
#include "DuzudAdeve/TTS/FrontEnd/EnglishTextNormalizer.h"
#include "DuzudAdeve/TTS/FrontEnd/SayAsInterpreter.h"
#include "DuzudAdeve/src/TTS/FrontEnd/English/GrammarNormalizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/SSML/SayAsReadings.h"

#include <vector>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

// Every pattern starts with the same look-behind: no match begins right after a letter, a digit, a
// point, a comma or a colon.
#define NOT_AFTER_NUMBER_OR_WORD "(?<![A-Za-z0-9.,:])"

// Hours run from 1 to 12 without a leading zero, so "5:30 p.m." gives the groups 5, 30 and p,
// while "13:30 pm" does not match at all.
const platform::Regex& meridiemTimeRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD
                                   "(1[0-2]|[1-9]):([0-5][0-9])\\s*([AaPp])(?:\\.[Mm]\\.?|[Mm])(?![A-Za-z])");
    return r;
}
const platform::Regex& decadeRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD "'?([0-9]{4}|[0-9]{2})s(?![A-Za-z0-9])");
    return r;
}
// The last look-ahead keeps dotted chains such as "1.2.3" whole, yet "3.14." at the end of a
// sentence still matches because no digit follows the second point.
const platform::Regex& decimalRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD "([0-9]+)\\.([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9])");
    return r;
}
const platform::Regex& ordinalRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD "([0-9]+)(st|nd|rd|th)(?![A-Za-z])");
    return r;
}
// Needs two digits at least, so a lone "0" is left for the cardinal pass.
const platform::Regex& leadingZeroRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD "(0[0-9]+)(?![A-Za-z0-9])(?![.,:][0-9])");
    return r;
}
const platform::Regex& yearRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD "([0-9]{4})(?![A-Za-z0-9])(?![.,:][0-9])");
    return r;
}
// In "1,234" the 1 fails because a comma and a digit follow, and the 234 fails the look-behind, so
// grouped numbers pass through untouched.
const platform::Regex& cardinalRegex() {
    static const platform::Regex r(NOT_AFTER_NUMBER_OR_WORD "([0-9]+)(?![A-Za-z0-9])(?![.,:][0-9])");
    return r;
}
#undef NOT_AFTER_NUMBER_OR_WORD

using Groups = std::vector<std::string>;
using Rule = std::optional<std::string> (*)(const Groups& groups);

// Replaces every match of `regex` by what `rule` gives for its groups, last match first; a match the rule
// gives nothing for stays.
std::string applyRule(const std::string& text, const platform::Regex& regex, Rule rule) {
    const auto matches = regex.allMatches(text);
    if (matches.empty()) return text;
    std::string out = text;
    // The offsets refer to the original text. Going backwards, a replacement of another length
    // shifts only text that has already been handled.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        Groups groups;
        // A group that took no part becomes an empty string, so the group numbers used by the
        // rules stay fixed.
        for (const auto& group : it->groups) groups.push_back(group.value_or(""));
        if (auto replacement = rule(groups)) out.replace(it->begin, it->end - it->begin, *replacement);
    }
    return out;
}

std::string read(const std::string& content, const char* kind) { return SayAsInterpreter::interpret(content, kind); }

// A reading with its hyphens as spaces, or none when a number is left in it.
std::optional<std::string> cleaned(std::string reading) {
    for (char& c : reading) {
        if (c == '-') c = ' ';
    }
    if (platform::text::containsNumber(reading)) return std::nullopt;
    return reading;
}

// Splits on spaces, drops empty pieces and changes the last word only: "nineteen eighty" becomes
// "nineteen eighties" and "nineteen ten" becomes "nineteen tens".
std::string pluralizeLastWord(const std::string& text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto at = text.find(' ', start);
        if (at == std::string::npos) at = text.size();
        if (at > start) pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (pieces.empty()) return text;
    auto& last = pieces.back();
    if (last.back() == 'y') {
        last.replace(last.size() - 1, 1, "ies");
    } else {
        last += "s";
    }
    return platform::text::joined(pieces, " ");
}

std::optional<std::string> spellMeridiemTime(const Groups& g) {
    auto reading = cleaned(read(g[1] + ":" + g[2], "time"));
    if (!reading) return std::nullopt;
    return *reading + (platform::text::lowercased(g[3]) == "p" ? " p m" : " a m");
}

// Declines "1985s" and "00s". The s after the digits keeps the later patterns away too, so such
// text stays as written.
std::optional<std::string> spellDecade(const Groups& g) {
    const std::string& digits = g[1];
    if (digits.empty() || digits.back() != '0') return std::nullopt;
    auto value = SayAsReadings::parseInteger(digits);
    if (!value || *value == 0) return std::nullopt;
    auto reading = cleaned(read(digits, digits.size() == 4 ? "year" : "cardinal"));
    if (!reading || reading->empty()) return std::nullopt;
    return pluralizeLastWord(*reading);
}

// The fraction is read digit by digit and the whole part as a cardinal, so "3.14" is read from "3"
// and "14" with "point" between them.
std::optional<std::string> spellDecimal(const Groups& g) {
    auto whole = cleaned(read(g[1], "cardinal"));
    const std::string fraction = read(g[2], "digits");
    if (!whole || platform::text::containsNumber(fraction)) return std::nullopt;
    return *whole + " point " + fraction;
}

std::optional<std::string> spellOrdinal(const Groups& g) {
    auto n = SayAsReadings::parseInteger(g[1]);
    if (!n) return std::nullopt;
    const std::int64_t lastTwo = *n % 100;
    const std::int64_t last = *n % 10;
    std::string expected = "th";
    // The teens take th whatever their last digit: 112 has the last two digits 12 and expects th,
    // while 22 expects nd. A wrong suffix as in "22th" leaves the text alone.
    if (!(lastTwo >= 11 && lastTwo <= 13)) {
        if (last == 1) expected = "st";
        if (last == 2) expected = "nd";
        if (last == 3) expected = "rd";
    }
    if (platform::text::lowercased(g[2]) != expected) return std::nullopt;
    return cleaned(read(g[1], "ordinal"));
}

std::optional<std::string> spellLeadingZero(const Groups& g) {
    std::string reading = read(g[1], "digits");
    if (platform::text::containsNumber(reading)) return std::nullopt;
    return reading;
}

std::optional<std::string> spellYear(const Groups& g) {
    auto n = SayAsReadings::parseInteger(g[1]);
    // Four digits outside this range, such as 2500, are declined here and picked up by the
    // cardinal pass.
    if (!n || *n < 1000 || *n > 2099) return std::nullopt;
    return cleaned(read(g[1], "year"));
}

std::optional<std::string> spellCardinal(const Groups& g) { return cleaned(read(g[1], "cardinal")); }

}  // namespace

std::string EnglishTextNormalizer::normalize(std::string_view text) {
    std::string out(text);
    // Leading zeros must go before years and cardinals, since "007" also fits the cardinal pattern
    // and would lose its zeros there. Years must go before cardinals, whose pattern matches every
    // year as well.
    out = applyRule(out, meridiemTimeRegex(), spellMeridiemTime);
    out = applyRule(out, decadeRegex(), spellDecade);
    out = applyRule(out, decimalRegex(), spellDecimal);
    out = applyRule(out, ordinalRegex(), spellOrdinal);
    out = applyRule(out, leadingZeroRegex(), spellLeadingZero);
    out = applyRule(out, yearRegex(), spellYear);
    out = applyRule(out, cardinalRegex(), spellCardinal);
    return out;
}

std::string EnglishTextNormalizerSteps::normalizeForFrontend(std::string_view text, const GrammarNormalizer& grammar) {
    // An answer equal to the input counts as no answer. A changed one is returned as it is,
    // without running the built-in passes over it.
    if (auto spoken = grammar(text, "en"); spoken && *spoken != text) return *spoken;
    return EnglishTextNormalizer::normalize(text);
}

std::string EnglishTextNormalizer::normalizeForFrontend(std::string_view text) {
    return EnglishTextNormalizerSteps::normalizeForFrontend(text, grammarNormalize);
}

}  // namespace DuzudAdeve
