/*
 * Writes spoken decimals in digits and puts the number before a closing scale word in digits while
 * keeping that word. parse handles the scale word and passes the rest, or the whole text when that
 * gives nothing, to parse_point_decimal.
 */
#include "textnorm/src/itn/en/decimal.h"

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::decimal {

// Expects lower-case text. The part before the point may be missing: point five gives .5.
std::optional<std::string> parse_point_decimal(std::string_view l) {
    // The sign is kept as text because an integer has no negative zero: minus zero point five must
    // give -0.5.
    std::string_view sign;
    if (l.size() > 5 && l.starts_with("minus ")) {
        sign = "-";
        l.remove_prefix(6);
    } else if (l.size() >= 9 && l.starts_with("negative ")) {
        sign = "-";
        l.remove_prefix(9);
    }
    std::string whole;
    std::string_view fraction_words;
    if (l.size() > 5 && l.starts_with("point ")) {
        fraction_words = l.substr(6);
    } else {
        const std::size_t at = l.find(" point ");
        if (at == std::string_view::npos) return std::nullopt;
        const std::string_view whole_words = l.substr(0, at);
        fraction_words = l.substr(at + 7);
        if (!whole_words.empty()) {
            const auto n = cardinal::read_i64(whole_words);
            if (!n) return std::nullopt;
            whole = std::to_string(*n);
        }
    }
    std::string digits;
    for (std::string_view w : text::split_white_space(fraction_words)) {
        if (const auto d = cardinal::single_digit_char(w)) {
            digits += *d;
            continue;
        }
        // Words that are no single digit are read one at a time and their digits appended: three
        // point fifteen gives 3.15.
        const auto n = cardinal::read_i64(w);
        if (!n) return std::nullopt;
        digits += std::to_string(*n);
    }
    if (digits.empty()) return std::nullopt;
    return std::string(sign) + whole + "." + digits;
}

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    const words::Lowered lowered(t);
    const std::string_view l = lowered.view();
    // Length in bytes of the closing scale word, 0 if there is none.
    std::size_t scale = 0;
    if (l.size() >= 7) {
        if (l.ends_with("trillion")) scale = 8;
        else if (l.ends_with("billion") || l.ends_with("million")) scale = 7;
        else if (l.ends_with("thousand")) scale = 8;
    }
    // The scale word is cut from the typed text at a length measured on the lower-cased one, which
    // needs both to be equally long. Two Billion thus gives 2 Billion, capital included.
    if (scale > 0 && l.size() == t.size()) {
        const std::string_view number_words = text::trim(l.substr(0, l.size() - scale));
        const std::string_view scale_word = t.substr(t.size() - scale);
        if (number_words.find(" point ") != std::string_view::npos) {
            if (const auto d = parse_point_decimal(number_words)) return *d + " " + std::string(scale_word);
        } else if (const auto n = cardinal::read_i64(number_words)) {
            return std::to_string(*n) + " " + std::string(scale_word);
        }
    }
    return parse_point_decimal(l);
}

}  // namespace textnorm::itn::en::decimal
