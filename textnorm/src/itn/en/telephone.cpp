/*
 * Writes spoken digit strings as codes, choosing the kind of code from what the text contains.
 * parse sends text with a spoken dot to the dotted form and text with ssn to the social security
 * form, and their answer is final. Otherwise it tries a mix of single letters and numbers, and
 * last a telephone number. The social security and telephone forms share one digit reader, which
 * skips words it does not know, so their callers check the number of digits or the words
 * beforehand.
 */
#include "textnorm/src/itn/en/telephone.h"

#include <array>
#include <vector>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::telephone {

namespace {

using Words = std::vector<std::string_view>;

// The number is printed without padding, so its length follows its value: ninety two adds two
// digits.
std::optional<std::string> cardinal_text(std::string_view words) {
    const auto n = cardinal::words_to_number(words);
    if (!n) return std::nullopt;
    return int128::to_string(*n);
}

std::string pair_text(std::string_view a, std::string_view b) {
    std::string s(a);
    s += ' ';
    s += b;
    return s;
}

bool is_telephone_word(std::string_view w) {
    return word_to_digit(w) || w == "double" || w == "triple" || is_teen_word(w) || is_tens_word(w);
}

bool is_scale_word(std::string_view w) { return cardinal::scale_value(w).has_value(); }

// The letter o is left out, so in mixed_code it goes on to the digit test instead of joining a run
// of letters.
bool is_single_letter(std::string_view lower) { return lower.size() == 1 && text::is_lower(lower[0]) && lower[0] != 'o'; }

// Puts separators in by length alone: 7 digits give 555-1234, 10 are cut 3-3-4, and 11 set the
// first digit apart before the same cut.
std::string group_digits(const std::string& d) {
    const std::size_t n = d.size();
    if (n <= 3) return d;
    if (n == 7) return d.substr(0, 3) + "-" + d.substr(3);
    if (n == 10) return d.substr(0, 3) + "-" + d.substr(3, 3) + "-" + d.substr(6);
    if (n == 11) return d.substr(0, 1) + " " + d.substr(1, 3) + "-" + d.substr(4, 3) + "-" + d.substr(7);
    // Lengths 4, 5, 6, 8 and 9 arrive here and are cut once, after the third digit.
    if (n < 12) return d.substr(0, 3) + "-" + d.substr(3);
    // With at least 12 digits the third group has n - 11, so it is never empty: 12 digits are cut
    // 3, 4, 1, 4.
    return d.substr(0, 3) + " " + d.substr(3, 4) + " " + d.substr(7, n - 11) + " " + d.substr(n - 4);
}

// The digits of one part of a dotted address, or none when the part holds none.
std::optional<std::string> dotted_part(std::string_view part) {
    // one ninety two gives 192: one is a digit by itself, then ninety two is read as a pair, 92.
    // Words that fit no case add nothing.
    const Words words = text::split_white_space(part);
    if (words.empty()) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        if (w == "double" && i + 1 < words.size()) {
            if (const auto d = word_to_digit(words[i + 1])) {
                digits += std::string(2, *d);
                ++i;
                continue;
            }
            // A number that is not a single digit is repeated whole, so double twenty gives 2020.
            if (const auto n = cardinal_text(words[i + 1])) {
                digits += *n + *n;
                ++i;
                continue;
            }
        }
        // The single digit is tried before the pair, so a digit word is not merged with the word
        // after it.
        if (const auto d = word_to_digit(w)) {
            digits += *d;
        } else if (i + 1 < words.size() && cardinal_text(pair_text(w, words[i + 1]))) {
            digits += *cardinal_text(pair_text(w, words[i + 1]));
            ++i;
        } else if (const auto n = cardinal_text(w)) {
            digits += *n;
        }
    }
    if (!text::has_digit(digits)) return std::nullopt;
    return digits;
}

// one ninety two dot one sixty eight dot one dot one gives 192.168.1.1. One part without digits
// rejects the whole text.
std::optional<std::string> dotted(std::string_view l) {
    const std::vector<std::string_view> parts = words::split_on(l, " dot ");
    if (parts.size() < 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto digits = dotted_part(parts[i]);
        if (!digits) return std::nullopt;
        if (i > 0) out += '.';
        out += *digits;
    }
    return out;
}

// l is the trimmed, lower-cased input and must contain ssn, which parse has checked. With My SSN
// is and nine digits the result is my SSN is 123-45-6789: the words before the marker come from l,
// the marker from input.
std::optional<std::string> social_security(std::string_view input, std::string_view l) {
    const std::size_t p = l.find("ssn");
    std::string_view rest = l.substr(p + 3);
    while (!rest.empty() && text::white_space_at(rest, 0) > 0) rest = text::trim(rest);
    // Done after the blanks are gone, because the test looks at the very start. The word is
    // written back whether or not it was spoken.
    if (rest.starts_with("is ")) rest.remove_prefix(3);
    const auto digits = parse_digit_sequence_with_double(rest);
    if (!digits || digits->size() < 9) return std::nullopt;
    const std::string grouped = digits->substr(0, 3) + "-" + digits->substr(3, 2) + "-" + digits->substr(5, 4);
    // The marker keeps the case typed; its position is found in the untrimmed lower-cased input.
    const std::string lowered_input = text::lower(input);
    const std::size_t at = lowered_input.find("ssn");
    // The position found in the lower-cased copy fits input only if both have the same length in
    // bytes.
    if (at == std::string::npos || lowered_input.size() != input.size()) return std::nullopt;
    const std::string marker(input.substr(at, 3));
    const std::string_view before = text::trim(l.substr(0, p));
    if (before.empty()) return marker + " is " + grouped;
    return std::string(before) + " " + marker + " is " + grouped;
}

// Single letters are collected into a run, which is written when the next other word arrives. r t
// x thirty eighty collects rtx, writes RTX and a space, then 3080. Text without both a letter and
// a number word is left to the telephone form.
std::optional<std::string> mixed_code(std::string_view input) {
    const Words words = text::split_white_space(input);
    if (words.size() < 2) return std::nullopt;
    std::vector<std::string> lower;
    bool letter = false, number = false;
    for (std::string_view w : words) {
        lower.push_back(text::lower(w));
        letter = letter || is_single_letter(lower.back());
        number = number || word_to_digit(lower.back()) || is_teen_word(lower.back()) || is_tens_word(lower.back());
    }
    if (!letter || !number) return std::nullopt;
    // Compact text starts with a digit and holds only letters and number words; it is written
    // without spaces, so five g b gives 5gb.
    bool compact = word_to_digit(lower[0]).has_value();
    for (const std::string& w : lower)
        compact = compact && (is_single_letter(w) || word_to_digit(w) || is_tens_word(w) || is_teen_word(w));

    std::string out, letters;
    bool last_number = false;
    auto space_unless_there = [&] {
        if (!out.empty() && out.back() != ' ') out += ' ';
    };
    auto letters_written = [&](std::string_view l) {
        return should_uppercase_abbrev(l) ? text::ascii_upper(l) : std::string(l);
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = lower[i];
        if (is_single_letter(w)) {
            letters += w;
            continue;
        }
        if (!letters.empty()) {
            // Letters right after a number stay attached to it, since last_number keeps its value
            // while a run is collected.
            const bool spaced = !compact && !last_number;
            if (spaced) space_unless_there();
            out += letters_written(letters);
            // A lone x stays joined to the number after it: model x five gives model x5.
            if (spaced && letters != "x") out += ' ';
            letters.clear();
        }
        if (i + 1 < words.size()) {
            const std::string& next = lower[i + 1];
            const auto a = cardinal::read_i64(w);
            const auto b = cardinal::read_i64(next);
            std::optional<std::int64_t> value;
            // Two tens words make four digits: for thirty eighty, 30 / 10 * 1000 + 80 = 3080. A
            // teen word first gives fifteen fifty as 15 * 100 + 50 = 1550. For thirty five the
            // pair reads as 35, and it counts only when it is greater than the tens word alone.
            if (is_tens_word(w) && is_tens_word(next) && a && b) value = (*a / 10) * 1000 + *b;
            else if (is_teen_word(w) && is_tens_word(next) && a && b) value = *a * 100 + *b;
            else if (is_tens_word(w) && a)
                if (const auto pair = cardinal::read_i64(pair_text(w, next)); pair && *pair > *a) value = pair;
            if (value) {
                out += std::to_string(*value);
                last_number = true;
                ++i;
                continue;
            }
        }
        if (const auto d = word_to_digit(w)) {
            out += *d;
            last_number = true;
        } else if (const auto n = cardinal::read_i64(w); n && *n >= 10 && *n <= 99) {
            out += std::to_string(*n);
            last_number = true;
        } else {
            space_unless_there();
            // Other words are copied from words and not from lower, so they keep the case typed.
            out += words[i];
            last_number = false;
        }
    }
    // A run that ends the text has no later word to write it out.
    if (!letters.empty()) out += letters_written(letters);
    // An unchanged text counts as no result, so parse can go on to the telephone form.
    if (out.empty() || out == input) return std::nullopt;
    return out;
}

}  // namespace

std::optional<char> word_to_digit(std::string_view w) { return cardinal::single_digit_char(w); }

// The test starts at 10 rather than 13, so ten belongs here too.
bool is_teen_word(std::string_view w) {
    const auto v = cardinal::ones_value(w);
    return v && *v >= 10;
}

bool is_tens_word(std::string_view w) { return cardinal::tens_value(w).has_value(); }

// Expects lower-case letters, as mixed_code collects them. Runs not listed stay in lower case.
bool should_uppercase_abbrev(std::string_view letters) {
    for (std::string_view a : {"rx", "rtx", "gtx", "amd", "cpu", "gpu", "usb", "hdmi"})
        if (a == letters) return true;
    return false;
}

// double five gives 55 and triple five 555; double also repeats a larger number whole, while
// triple takes a single digit only. A double or triple with no word after it is skipped unless it
// reads as a number itself.
std::optional<std::string> parse_digit_sequence_with_double(std::string_view text) {
    const Words words = text::split_white_space(text);
    if (words.empty()) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view w = words[i];
        const bool has_next = i + 1 < words.size();
        if (w == "double" && has_next) {
            if (const auto d = word_to_digit(words[i + 1])) {
                out += std::string(2, *d);
                ++i;
                continue;
            }
            if (const auto n = cardinal_text(words[i + 1])) {
                out += *n + *n;
                ++i;
                continue;
            }
        }
        if (w == "triple" && has_next)
            if (const auto d = word_to_digit(words[i + 1])) {
                out += std::string(3, *d);
                ++i;
                continue;
            }
        if (const auto d = word_to_digit(w)) {
            out += *d;
            continue;
        }
        const auto n = cardinal::words_to_number(w);
        // Unknown words are passed over, so digits are found inside a longer phrase; none is
        // returned only when nothing at all was read.
        if (!n) continue;
        if (has_next)
            if (const auto pair = cardinal::words_to_number(pair_text(w, words[i + 1])); pair && *pair != *n) {
                out += int128::to_string(*pair);
                ++i;
                continue;
            }
        out += int128::to_string(*n);
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// A leading plus opens a country code, taken from the first one or two words and written before
// the grouped digits: plus forty four takes 44 and leaves the rest as the number.
std::optional<std::string> parse_phone_number(std::string_view text) {
    std::string code;
    std::string_view digit_text = text;
    if (text.size() > 4 && text.starts_with("plus ")) {
        const Words words = text::split_white_space(text.substr(5));
        std::size_t used = 0;
        // The pair is tried before the single tens word, which would take 40 from forty four and
        // leave the 4 to the number.
        if (words.size() >= 2 && is_tens_word(words[0]))
            if (const auto v = cardinal::read_i64(pair_text(words[0], words[1])); v && *v >= 10 && *v <= 999) {
                code = std::to_string(*v);
                used = 2;
            }
        if (used == 0 && !words.empty()) {
            if (const auto d = word_to_digit(words[0])) {
                code = *d;
                used = 1;
                if (words.size() >= 2)
                    if (const auto e = word_to_digit(words[1])) {
                        code += *e;
                        used = 2;
                    }
            } else if (is_tens_word(words[0])) {
                if (const auto v = cardinal::read_i64(words[0]); v && *v >= 10 && *v <= 99) {
                    code = std::to_string(*v);
                    used = 1;
                }
            }
        }
        if (used > 0) {
            const std::string remaining = cardinal::join(std::span(words).subspan(used));
            // digit_text is a view used after this block, so it must point into text and not into
            // remaining, which ends with the block. A code with nothing after it leaves no digits
            // and gives none.
            const std::size_t at = remaining.empty() ? std::string_view::npos : text.find(remaining);
            digit_text = at == std::string_view::npos ? std::string_view() : text.substr(at);
        }
    }
    const auto digits = parse_digit_sequence_with_double(digit_text);
    if (!digits) return std::nullopt;
    // One or two digits are too few without a plus, so twenty five is not taken for a telephone
    // number.
    if (code.empty() && digits->size() <= 2 && !text.starts_with("plus ")) return std::nullopt;
    const std::string grouped = group_digits(*digits);
    if (code.empty()) return grouped;
    return "+" + code + " " + grouped;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string lowered = text::lower(input);
    const std::string_view l = text::trim(lowered);
    // A comma or a spoken decimal point rules out every kind of code.
    if (l.find(',') != std::string_view::npos || l.find(" point ") != std::string_view::npos) return std::nullopt;
    if (l.find(" dot ") != std::string_view::npos) return dotted(l);
    if (l.find("ssn") != std::string_view::npos) return social_security(input, l);
    // Gets input and not l, because words it copies keep their case.
    if (auto code = mixed_code(input)) return code;
    const Words words = text::split_white_space(l);
    bool telephone = false;
    for (std::string_view w : words) {
        // A scale word such as thousand marks an amount, not a string of digits.
        if (is_scale_word(w)) return std::nullopt;
        telephone = telephone || is_telephone_word(w);
    }
    // The digit reader ignores unknown words, so at least one telephone word is required before it
    // is called.
    if (!telephone) return std::nullopt;
    return parse_phone_number(l);
}

}  // namespace textnorm::itn::en::telephone
