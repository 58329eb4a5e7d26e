/*
 * Reads the last word as the denominator and all words before it as the numerator, and writes both
 * in digits when their singular and plural agree.
 */
#include "textnorm/src/itn/en/fraction.h"

#include <array>

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/itn/en/ordinal.h"
#include "textnorm/src/itn/en/words.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::fraction {

namespace {

// plural tells how the word was said; parse accepts a singular only after one.
struct Denominator {
    std::int64_t value;
    bool plural;
};

std::optional<Denominator> denominator(std::string_view w) {
    if (w == "half") return Denominator{2, false};
    if (w == "halves") return Denominator{2, true};
    if (w == "quarter") return Denominator{4, false};
    if (w == "quarters") return Denominator{4, true};
    const bool plural = w.ends_with('s');
    if (plural) w.remove_suffix(1);
    // In the singular these are refused, because one hundredth is also the ordinal of one hundred.
    // The plural is clear: five hundredths gives 5/100.
    for (std::string_view scale : {"hundredth", "thousandth", "millionth", "billionth"})
        if (w == scale) return plural ? std::optional(Denominator{*ordinal::ordinal_word_value(w), true}) : std::nullopt;
    const auto v = ordinal::ordinal_word_value(w);
    // "second" is no denominator, nor are the ordinals below three.
    if (!v || *v < 3) return std::nullopt;
    return Denominator{*v, plural};
}

}  // namespace

std::optional<std::string> parse(std::string_view input) {
    const words::Lowered lowered(input);
    // A white-space character can take more than one byte, so its size is needed to find where the
    // last word starts.
    const auto [blank, blank_size] = text::last_white_space(text::trim(lowered.view()));
    if (blank == std::string_view::npos) return std::nullopt;
    const std::string_view l = text::trim(lowered.view());
    const auto d = denominator(l.substr(blank + blank_size));
    if (!d) return std::nullopt;
    const auto n = cardinal::read_i64(l.substr(0, blank));
    // Two thirds and one third pass, two third does not. Zero and negative numerators are refused.
    if (!n || *n <= 0 || (!d->plural && *n != 1)) return std::nullopt;
    return std::to_string(*n) + "/" + std::to_string(d->value);
}

}  // namespace textnorm::itn::en::fraction
