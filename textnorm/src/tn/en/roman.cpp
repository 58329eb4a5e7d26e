#include "textnorm/src/tn/en/roman.h"

#include <array>
#include <cstdint>

#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/number_words.h"

namespace textnorm::tn::en::roman {

namespace {

int letter_value(char c) {
    switch (text::to_upper(c)) {
        case 'I': return 1;
        case 'V': return 5;
        case 'X': return 10;
        case 'L': return 50;
        case 'C': return 100;
        case 'D': return 500;
        case 'M': return 1000;
        default: return 0;
    }
}

// The way the value is written by convention (XIV, never XIIII or XVIV).
std::string canonical(std::int64_t value) {
    static constexpr std::array<std::pair<int, std::string_view>, 13> kParts = {{
        {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
        {40, "XL"}, {10, "X"}, {9, "IX"}, {5, "V"}, {4, "IV"}, {1, "I"},
    }};
    std::string out;
    for (const auto& [v, letters] : kParts)
        while (value >= v) {
            out += letters;
            value -= v;
        }
    return out;
}

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const std::string_view t = text::trim(input);
    const std::size_t blank = t.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view word = t.substr(0, blank);
    const std::string_view numeral = text::trim(t.substr(blank + 1));
    if (numeral.empty()) return std::nullopt;
    std::int64_t value = 0;
    int largest = 0;
    for (std::size_t i = numeral.size(); i-- > 0;) {
        const int v = letter_value(numeral[i]);
        if (v == 0) return std::nullopt;
        if (v >= largest) {
            value += v;
            largest = v;
        } else {
            value -= v;
        }
    }
    const std::string lowered = text::ascii_lower(word);
    for (std::string_view cardinal : {"part", "class", "chapter", "article", "section", "paragraph"})
        if (lowered == cardinal) return std::string(word) + " " + number_to_words(value);
    if (numeral.size() < 2 || word.size() < 2 || !text::is_upper(word[0])) return std::nullopt;
    for (char c : word.substr(1))
        if (!text::is_lower(c)) return std::nullopt;
    // After an ordinary word, capitals are far more often an abbreviation (Washington DC, Samsung LCD)
    // than a numeral; only the conventional spelling of a small value is taken as one.
    if (value > 100 || text::ascii_upper(numeral) != canonical(value)) return std::nullopt;
    return std::string(word) + " " + ordinal::number_to_ordinal_words(value);
}

}  // namespace textnorm::tn::en::roman
