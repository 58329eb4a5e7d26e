/*
 * Reads a spoken ordinal from its last word backwards: that word must be in one of three tables,
 * and whatever stands before it must be a cardinal number. A scale word such as hundredth is
 * swapped for its cardinal and the whole text is read again, while any other ordinal is added to
 * the number before it. The value is then printed with the suffix its last digits call for.
 */
#include "textnorm/src/itn/en/ordinal.h"

#include <array>
#include <limits>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::ordinal {

namespace {

// The position in the table is the value, from 0 to 19, so entries must stay in order.
constexpr std::array<std::string_view, 20> kOrdinalOnes = {
    "zeroth",     "first",      "second",    "third",       "fourth",     "fifth",     "sixth",
    "seventh",    "eighth",     "ninth",     "tenth",       "eleventh",   "twelfth",   "thirteenth",
    "fourteenth", "fifteenth",  "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
// Position i stands for 20 + 10 * i, so fortieth at position 2 is 40.
constexpr std::array<std::string_view, 8> kOrdinalTens = {"twentieth", "thirtieth",  "fortieth",  "fiftieth",
                                                          "sixtieth",  "seventieth", "eightieth", "ninetieth"};
struct ScaleOrdinal {
    std::string_view ordinal;
    std::string_view cardinal;
    std::int64_t value;
};
constexpr std::array<ScaleOrdinal, 4> kOrdinalScales = {{{"hundredth", "hundred", 100},
                                                         {"thousandth", "thousand", 1000},
                                                         {"millionth", "million", 1'000'000},
                                                         {"billionth", "billion", 1'000'000'000}}};

// The pointer is into the constant table and stays valid; null means the word is no scale.
const ScaleOrdinal* scale_ordinal(std::string_view w) {
    for (const ScaleOrdinal& s : kOrdinalScales)
        if (s.ordinal == w) return &s;
    return nullptr;
}

}  // namespace

std::optional<std::int64_t> ordinal_word_value(std::string_view w) {
    for (std::size_t i = 0; i < kOrdinalOnes.size(); ++i)
        if (kOrdinalOnes[i] == w) return static_cast<std::int64_t>(i);
    for (std::size_t i = 0; i < kOrdinalTens.size(); ++i)
        if (kOrdinalTens[i] == w) return static_cast<std::int64_t>(20 + 10 * i);
    if (const ScaleOrdinal* s = scale_ordinal(w)) return s->value;
    return std::nullopt;
}

std::string_view suffix(std::int64_t value) {
    // The remainder of a negative value is negative, so the sign is dropped after the division,
    // which also works for the smallest 64-bit value.
    const std::int64_t last = value % 10 < 0 ? -(value % 10) : value % 10;
    const std::int64_t last_two = value % 100 < 0 ? -(value % 100) : value % 100;
    // Must come before the last-digit tests: 112 ends in 2 but takes th, while 122 takes nd.
    if (last_two >= 11 && last_two <= 13) return "th";
    if (last == 1) return "st";
    if (last == 2) return "nd";
    if (last == 3) return "rd";
    return "th";
}

std::optional<std::string> parse(std::string_view input) {
    const words::Lowered lowered(input);
    const std::string_view l = text::trim(lowered.view());
    // The last word decides before anything is split: most spans end in no ordinal word.
    const auto [blank, blank_size] = text::last_white_space(l);
    // A blank may take more than one byte, so its size is skipped rather than a single character.
    const std::string_view last = blank == std::string_view::npos ? l : l.substr(blank + blank_size);
    const auto h = ordinal_word_value(last);
    if (!h) return std::nullopt;
    std::int64_t value = *h;
    if (blank != std::string_view::npos) {
        const std::string_view prefix = l.substr(0, blank);
        const auto p = cardinal::read_i64(prefix);
        if (!p) return std::nullopt;
        if (const ScaleOrdinal* s = scale_ordinal(last)) {
            // The whole text read as a cardinal keeps what came before a smaller scale: one thousand one
            // hundredth is 1100th, not the thousand and one multiplied by a hundred.
            const auto whole = cardinal::read_i64(std::string(prefix) + " " + std::string(s->cardinal));
            if (!whole) return std::nullopt;
            value = *whole;
        } else {
            // The number before must leave room for the ordinal. twenty first has 20 % 10 = 0 and
            // gives 21st; one hundred twelfth has 100 % 100 = 0 and gives 112th; twenty twelfth is
            // refused because 20 % 100 is not 0. A sum too large for 64 bits also gives none.
            const std::int64_t unit = *h < 10 ? 10 : 100;
            if (*p % unit != 0 || __builtin_add_overflow(*p, *h, &value)) return std::nullopt;
        }
    }
    return std::to_string(value) + std::string(suffix(value));
}

}  // namespace textnorm::itn::en::ordinal
