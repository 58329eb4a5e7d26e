/*
 * Joins spelled letters to the number after them, or else reads a number that stands before a
 * closing ASCII mark.
 */
#include "textnorm/src/itn/en/word.h"

#include "textnorm/src/itn/en/cardinal.h"
#include "textnorm/src/text.h"

namespace textnorm::itn::en::word {

std::optional<std::string> parse(std::string_view input) {
    const auto words = text::split_white_space(input);
    if (words.size() >= 2)
        if (const auto n = cardinal::words_to_number(words.back())) {
            std::string letters;
            for (std::size_t i = 0; i + 1 < words.size(); ++i) {
                // One longer word drops the whole letter reading: "b c two" gives bc2, "bus two"
                // gives nothing here.
                if (words[i].size() != 1 || !text::is_alpha(words[i][0])) {
                    letters.clear();
                    break;
                }
                letters += words[i];
            }
            if (!letters.empty()) return letters + int128::to_string(*n);
        }
    if (input.size() > 1) {
        const char last = input.back();
        // The ranges run from ! to /, : to @ and [ to `, so the marks from { to ~ are left out.
        if ((last >= 0x21 && last <= 0x2F) || (last >= 0x3A && last <= 0x40) || (last >= 0x5B && last <= 0x60))
            if (auto r = cardinal::parse_with_reading(input.substr(0, input.size() - 1), cardinal::words_to_number))
                return *r + last;
    }
    return std::nullopt;
}

}  // namespace textnorm::itn::en::word
