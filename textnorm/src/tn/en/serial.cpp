/*
 * Reads codes of letters, digits and symbols. parse first checks the characters of the whole span
 * and turns away or specially reads a few shapes, then cuts the rest at hyphens and slashes, which
 * stay in the output. render_segment words each stretch between them and appends to the one shared
 * output string.
 */
#include "textnorm/src/tn/en/serial.h"

#include <array>

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::serial {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kSymbols = {{
    {"#", "hash"}, {"$", "dollar"}, {"%", "percent"}, {"&", "and"}, {"*", "asterisk"}, {"+", "plus"},
    {"=", "equals"}, {"@", "at"}, {"£", "pound"}, {"¥", "yen"}, {"₩", "won"}, {"€", "euro"},
}};

// The symbol starting the text, its byte length and word, or 0 and nothing.
std::pair<std::size_t, std::string_view> symbol_at(std::string_view s) {
    // ASCII characters other than the eight symbols never need the table.
    if (static_cast<unsigned char>(s[0]) < 0x80 && std::string_view("#$%&*+=@").find(s[0]) == std::string_view::npos)
        return {0, {}};
    for (const auto& [written, spoken] : kSymbols)
        if (s.starts_with(written)) return {written.size(), spoken};
    return {0, {}};
}

void append_piece(std::string& output, std::string_view piece) {
    // No blank goes at the start or right after a kept hyphen or slash, which is why B-52 gives
    // B-fifty two and not B- fifty two.
    if (!output.empty() && output.back() != '-' && output.back() != '/') output += ' ';
    output += piece;
}

}  // namespace

// On false, output may already hold part of the segment, so the caller has to discard it, as parse
// does.
bool render_segment(std::string_view segment, std::string& output) {
    bool letters = false;
    // Settled before the walk because a digit run is read differently when letters stand anywhere
    // in the segment, even after it.
    for (char c : segment) letters = letters || text::is_alpha(c);
    std::size_t i = 0;
    while (i < segment.size()) {
        const char c = segment[i];
        if (text::is_alpha(c) || text::is_digit(c)) {
            const bool alpha = text::is_alpha(c);
            const std::size_t start = i;
            while (i < segment.size() && (alpha ? text::is_alpha(segment[i]) : text::is_digit(segment[i]))) ++i;
            const std::string_view run = segment.substr(start, i - start);
            if (alpha) {
                append_piece(output, run);
                continue;
            }
            bool words;
            if (!letters) {
                // Without letters, up to four digits read as a number: 2024 gives two thousand
                // twenty four, while 12345 or 007 is spelled.
                words = run.size() <= 4 && run.front() != '0';
            } else {
                // Beside letters, only one or two digits, or one digit followed by zeros, read as
                // a number: X100 gives X one hundred, while the 320 of A320 is spelled.
                words = run.front() != '0' &&
                        (run.size() <= 2 || run.substr(1).find_first_not_of('0') == std::string_view::npos);
            }
            if (letters && !int128::parse_i64(run)) return false;
            const auto v = int128::parse_i64(run);
            append_piece(output, words && v ? number_to_words(*v) : spell_digits(run));
            continue;
        }
        const auto [length, word] = symbol_at(segment.substr(i));
        if (length == 0) return false;
        append_piece(output, word);
        i += length;
    }
    return true;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.empty()) return std::nullopt;
    bool digit = false;
    for (std::size_t i = 0; i < t.size();) {
        if (text::is_alnum(t[i]) || t[i] == '-' || t[i] == '/') {
            digit = digit || text::is_digit(t[i]);
            ++i;
            continue;
        }
        const std::size_t length = symbol_at(t.substr(i)).first;
        if (length == 0) return std::nullopt;
        // Steps over the symbol's full byte length, so the later bytes of a multi-byte sign are
        // not tested on their own.
        i += length;
    }
    if (!digit) return std::nullopt;
    // Capitals followed by a single 0, 1 or 2, such as CO2, are left unread by this rule. A hyphen
    // or second digit before the last character lifts the ban, so X10 is still read.
    if (t.size() >= 2 && (t.back() == '0' || t.back() == '1' || t.back() == '2')) {
        bool capitals = true;
        for (char c : t.substr(0, t.size() - 1)) capitals = capitals && text::is_upper(c);
        if (capitals) return std::nullopt;
    }
    if (const std::size_t slash = t.find('/'); slash != std::string_view::npos) {
        const std::string_view before = t.substr(0, slash);
        const std::string_view after = t.substr(slash + 1);
        // Digits, a slash and one letter form a rate: 60/h gives sixty per H.
        if (text::all_digits(before) && after.size() == 1 && text::is_alpha(after[0])) {
            const auto v = int128::parse_i64(before);
            if (!v) return std::nullopt;
            return number_to_words(*v) + " per " + std::string(1, text::to_upper(after[0]));
        }
    }
    std::string output;
    std::size_t start = 0;
    // Runs one step past the end so that the last segment is rendered too. Empty segments add
    // nothing, so doubled hyphens are simply kept.
    for (std::size_t i = 0; i <= t.size(); ++i) {
        if (i < t.size() && t[i] != '-' && t[i] != '/') continue;
        if (!render_segment(t.substr(start, i - start), output)) return std::nullopt;
        if (i < t.size()) output += t[i];
        start = i + 1;
    }
    return output;
}

}  // namespace textnorm::tn::en::serial
