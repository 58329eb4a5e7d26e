/*
 * Maps ASCII digits to words and filters characters out of number text, keeping no state between
 * calls.
 */
#include "textnorm/src/tn/en/digits.h"

#include <array>

#include "textnorm/src/text.h"

namespace textnorm::tn::en {

std::string_view digit_word(char c) {
    static constexpr std::array<std::string_view, 10> kWords = {"zero", "one", "two",   "three", "four",
                                                                "five", "six", "seven", "eight", "nine"};
    // The index is computed only after the digit test, so it stays within 0 to 9.
    return text::is_digit(c) ? kWords[static_cast<std::size_t>(c - '0')] : std::string_view{};
}

std::string spell_digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (text::is_digit(c)) text::append_word(out, digit_word(c));
    return out;
}

// Commas go wherever they stand, with no check of the grouping: "1,2,34" gives "1234".
std::string remove_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ',') out += c;
    return out;
}

std::string extract_digits(std::string_view text) {
    std::string out;
    for (char c : text)
        if (text::is_digit(c)) out += c;
    return out;
}

}  // namespace textnorm::tn::en
