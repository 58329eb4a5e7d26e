/*
 * Spells out a single token by walking it once from left to right, turning each run of letters,
 * run of digits or known symbol into a word of the output. Flags gathered on the way decide at the
 * end whether the token was mixed enough to be read here. One unknown character refuses the whole
 * token.
 */
#include "textnorm/src/tn/en/word.h"

#include <array>

#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/digits.h"

namespace textnorm::tn::en::word {

namespace {

// The written forms are strings, not characters, because several take more than one byte in UTF-8.
// None is the start of another, so their order does not affect the match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kSymbols = {{
    {"#", "hash"},     {"$", "dollar"},       {"%", "percent"},   {"&", "and"},
    {"*", "asterisk"}, {"+", "plus"},         {"/", "slash"},     {"=", "equal sign"},
    {"@", "at"},       {"^", "circumflex"},   {"_", "underscore"}, {"|", "vertical bar"},
    {"~", "tilde"},    {"£", "pound"},        {"¥", "yen"},       {"§", "section"},
    {"©", "copyright"}, {"®", "registered trademark"}, {"°", "degree"}, {"º", "degree"},
    {"₩", "won"},      {"€", "euro"},
}};

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    if (t.empty() || text::contains_white_space(t)) return std::nullopt;
    // Otherwise the slash would make this a symbol token, read as "and slash or".
    if (t.size() == 6 && text::starts_with_ci(t, "and/or")) return std::nullopt;
    std::string out;
    bool symbol = false, letters = false, digits = false, lower = false;
    std::size_t i = 0;
    while (i < t.size()) {
        if (text::is_alpha(t[i])) {
            const std::size_t start = i;
            // One small letter in any of the runs is enough to set the flag for the whole token.
            for (; i < t.size() && text::is_alpha(t[i]); ++i) lower = lower || text::is_lower(t[i]);
            text::append_word(out, t.substr(start, i - start));
            letters = true;
        } else if (text::is_digit(t[i])) {
            const std::size_t start = i;
            while (i < t.size() && text::is_digit(t[i])) ++i;
            text::append_word(out, spell_digits(t.substr(start, i - start)));
            digits = true;
        } else {
            bool found = false;
            for (const auto& [written, spoken] : kSymbols) {
                if (!t.substr(i).starts_with(written)) continue;
                text::append_word(out, spoken);
                i += written.size();
                found = symbol = true;
                break;
            }
            if (!found) return std::nullopt;
        }
    }
    // Without a symbol, a token needs letters, digits and a small letter: "b2b" is read, "B2B" and
    // "hello" are not.
    if (!symbol && !(letters && digits && lower)) return std::nullopt;
    if (out == t) return std::nullopt;
    return out;
}

}  // namespace textnorm::tn::en::word
