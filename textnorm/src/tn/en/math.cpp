/*
 * Reads an equation token by token: every operator is set off with blanks, the text is split at
 * white space, and each token becomes a word. No grammar is checked, and one unreadable token
 * rejects the whole span.
 */
#include "textnorm/src/tn/en/math.h"

#include "textnorm/src/int128.h"
#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::math {

namespace {

std::string_view operator_word(char c) {
    switch (c) {
        case '+': return "plus";
        case '-': return "minus";
        case '*': return "times";
        case '/': return "divided by";
        case '=': return "equals";
        default: return {};
    }
}

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.find('=') == std::string_view::npos) return std::nullopt;
    std::string spaced;
    // "x=-3" becomes the tokens x, =, - and 3, so it reads "x equals minus three".
    for (char c : t) {
        if (!operator_word(c).empty()) {
            spaced += ' ';
            spaced += c;
            spaced += ' ';
        } else {
            spaced += c;
        }
    }
    std::string out;
    for (std::string_view token : text::split_white_space(spaced)) {
        if (token.size() == 1 && !operator_word(token[0]).empty()) {
            text::append_word(out, operator_word(token[0]));
        } else if (text::all_digits(token)) {
            const auto v = int128::parse_i64(token);
            if (!v) return std::nullopt;
            text::append_word(out, number_to_words(*v));
        } else if (text::all_alpha(token)) {
            text::append_word(out, token);
        } else {
            // A token such as "2.5" or "2x" is neither all digits nor all letters and ends the
            // reading.
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace textnorm::tn::en::math
