/*
 * Spells runs of digits in two ways, as hiragana readings and as kanji numerals, with no state but
 * constant tables. The hiragana path picks a helper by digit count, and each helper reads its
 * leading digit and passes the rest to the next smaller one. The helpers put spaces between parts,
 * which are stripped once at the end. The kanji path is a single loop over the digits and shares
 * nothing with the helpers.
 */
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseNumberReader.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace DuzudAdeve::JapaneseNumberReader {

namespace {

using Digits = std::string_view;

// Besides plain digits and units, the table holds the hundreds and thousands whose sound changes.
// The key "01000" is no number but a marker for いっせん, kept apart from "1000", せん.
const std::unordered_map<std::string_view, std::string_view>& table() {
    static const std::unordered_map<std::string_view, std::string_view> readings = {
        {".", "てん"},        {"0", "ゼロ"},           {"1", "いち"},       {"2", "に"},
        {"3", "さん"},        {"4", "よん"},           {"5", "ご"},         {"6", "ろく"},
        {"7", "なな"},        {"8", "はち"},           {"9", "きゅう"},     {"10", "じゅう"},
        {"100", "ひゃく"},    {"1000", "せん"},        {"10000", "まん"},   {"100000000", "おく"},
        {"300", "さんびゃく"}, {"600", "ろっぴゃく"},   {"800", "はっぴゃく"}, {"3000", "さんぜん"},
        {"8000", "はっせん"},  {"01000", "いっせん"},
    };
    return readings;
}

// A key with no entry gives an empty string, not an error.
std::string t(std::string_view key) {
    const auto& readings = table();
    const auto it = readings.find(key);
    return it == readings.end() ? std::string() : std::string(it->second);
}
std::string t(char digit) { return t(std::string_view(&digit, 1)); }

// The parts of a reading, joined with single spaces (an empty part leaves two side by side).
std::string spaced(std::initializer_list<std::string> parts) {
    std::string out;
    bool first = true;
    for (const auto& p : parts) {
        if (!first) out += ' ';
        out += p;
        first = false;
    }
    return out;
}

// A leading zero is dropped, so callers may pass the tail of a longer number: "05" gives ご. They
// must not pass "00", which would be read as ゼロ.
std::string two(Digits d) {
    const char a = d[0], b = d[1];
    if (a == '0') return t(b);
    if (a == '1' && b == '0') return t("10");
    if (a == '1') return spaced({t("10"), t(b)});
    if (b == '0') return spaced({t(a), t("10")});
    return spaced({t(a), t("10"), t(b)});
}

// Expects a first digit other than zero. 300, 600 and 800 come whole from the table and 100 has no
// いち; the others are composed, so 250 becomes に ひゃく ご じゅう.
std::string three(Digits d) {
    const char a = d[0], b = d[1], c = d[2];
    std::string hundreds;
    switch (a) {
        case '1': hundreds = t("100"); break;
        case '3': hundreds = t("300"); break;
        case '6': hundreds = t("600"); break;
        case '8': hundreds = t("800"); break;
        default: hundreds = spaced({t(a), t("100")});
    }
    if (b == '0' && c == '0') return hundreds;
    if (b != '0') return spaced({hundreds, two(d.substr(1))});
    return spaced({hundreds, t(c)});
}

// Reads a group of four that may have leading zeros: "0050" is read as 50, and "0000" adds
// nothing. `standalone` decides how a leading 1 sounds: 1000 alone is せん, but as part of a longer
// number it is いっせん, as in 11000, いちまんいっせん.
std::string four(Digits d, bool standalone) {
    if (d == "0000") return "";
    std::size_t start = 0;
    while (start < d.size() && d[start] == '0') ++start;
    const Digits rest = d.substr(start);
    if (rest.size() == 3) return three(rest);
    if (rest.size() == 2) return two(rest);
    if (rest.size() == 1) return t(rest[0]);
    const char a = d[0], b = d[1], c = d[2], e = d[3];
    std::string thousands;
    switch (a) {
        case '1': thousands = standalone ? t("1000") : t("01000"); break;
        case '3': thousands = t("3000"); break;
        case '8': thousands = t("8000"); break;
        default: thousands = spaced({t(a), t("1000")});
    }
    if (b != '0') return spaced({thousands, three(d.substr(1))});
    if (c == '0' && e == '0') return thousands;
    return spaced({thousands, two(d.substr(2))});
}

// Reads the digits above the last four, one to five of them, since hiragana() sends no more than
// nine digits here.
std::string headWithMan(Digits head) {
    switch (head.size()) {
        case 1: return spaced({t(head[0]), t("10000")});
        case 2: return spaced({two(head), t("10000")});
        case 3: return spaced({three(head), t("10000")});
        case 4: return spaced({four(head, false), t("10000")});
        default: {
            // Five digits mean the first one counts おく and the other four count まん. まん is left out
            // when those four are zero: 100005000 is いちおくごせん, while 120000000 is いちおくにせんまん.
            const Digits rest = head.substr(1);
            std::string out = spaced({t(head[0]), t("100000000"), four(rest, false)});
            if (rest != "0000") out = spaced({out, t("10000")});
            return out;
        }
    }
}

std::string convert(Digits d) {
    switch (d.size()) {
        case 1: return t(d[0]);
        case 2: return two(d);
        case 3: return three(d);
        case 4: return four(d, true);
        default: return spaced({headWithMan(d.substr(0, d.size() - 4)), four(d.substr(d.size() - 4), false)});
    }
}

}  // namespace

std::string hiragana(std::string_view digits) {
    std::string s;
    for (char c : digits) {
        if (c != ',') s += c;
    }
    if (s.empty()) return "";
    std::string out;
    // The length is tested before leading zeros are dropped, so 0000000012 is still read digit by
    // digit, zeros included.
    if (s.size() > 9) {
        for (char c : s) out += t(c);
        return out;
    }
    // Stops at the last digit, so "007" becomes "7" and "000" still reads ゼロ.
    std::size_t start = 0;
    while (s.size() - start > 1 && s[start] == '0') ++start;
    // Dropping single bytes is sound here, as no byte of a multibyte UTF-8 character equals an
    // ASCII space.
    for (char c : convert(std::string_view(s).substr(start))) {
        if (c != ' ') out += c;
    }
    return out;
}

// Every byte must be an ASCII digit, as it indexes kDigits directly; commas are not dropped here.
// An empty run gives an empty string.
std::string kanji(std::string_view digits) {
    static constexpr std::string_view kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
    static constexpr std::string_view kUnits[] = {"", "十", "百", "千"};
    static constexpr std::string_view kScales[] = {"", "万", "億"};
    std::string out;
    // Twelve digits are three groups of four, as many as kScales has entries for.
    if (digits.size() > 12 || (digits.size() > 1 && digits.front() == '0')) {
        for (char d : digits) out += kDigits[d - '0'];
        return out;
    }
    // The loop below writes nothing for a zero digit, so 0 needs its own case.
    if (digits == "0") return std::string(kDigits[0]);
    // Whether the current group of four has had a digit other than zero.
    bool groupHolds = false;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i] - '0';
        const std::size_t place = digits.size() - 1 - i;
        if (d != 0) {
            // A 1 is written only in the ones place of its group: 11 is 十一, but 10000 is 一万.
            if (d > 1 || place % 4 == 0) out += kDigits[d];
            out += kUnits[place % 4];
            groupHolds = true;
        }
        // The ones place closes a group. An all-zero group gets no scale, so 100000000 is 一億 with
        // no 万, and 10203 comes out as 一万二百三.
        if (place % 4 == 0) {
            if (groupHolds) out += kScales[place / 4];
            groupHolds = false;
        }
    }
    return out;
}

}  // namespace DuzudAdeve::JapaneseNumberReader
