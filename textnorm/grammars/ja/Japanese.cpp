// Japanese numbers in kanji: 十, 百 and 千 never take 一 (千万 too), 万, 億 and 兆 groups, zeros silent,
// "零" for 0, "マイナス" for a minus sign; ASCII or full-width digits, plain or in "," groups.
#include "textnorm/grammars/common/Languages.h"

#include <algorithm>

namespace textnorm::grammar {

namespace {

const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// One digit of a number: its kanji with the place in its group of four, and the group's scale after the
// group's last digit when the group holds any digit but zero.
std::string digit_words(const std::vector<bool>& nonzero, int index, int digit) {
    static const char* const kUnits[] = {"", "十", "百", "千"};
    static const char* const kScales[] = {"", "万", "億", "兆"};
    const int place = static_cast<int>(nonzero.size()) - 1 - index;
    std::string s;
    if (digit) s = std::string(digit > 1 || place % 4 == 0 ? kDigits[digit] : "") + kUnits[place % 4];
    if (place % 4 == 0 && place > 0) {
        bool any = false;
        for (int i = std::max(0, index - 3); i <= index; ++i) any = any || nonzero[i];
        if (any) s += kScales[place / 4];
    }
    return s;
}

// Digits, ASCII or full-width, and the characters around the Japanese and Chinese numbers.
Fst cjk_digits() { return ascii_digits_from_full_width(); }
Fst cjk_name_char() { return any_except("0123456789０１２３４５６７８９"); }

Fst cjk_number(const Fst& integer, const std::string& zero) {
    const Fst to_ascii = star(cjk_digits() | cross(",", ",") | cross("，", ","));
    return compose(compose(to_ascii, ungroup(accept(","), 12)), integer) | compose(star(cjk_digits()), cross("0", zero));
}
// Digit strings of `which` (ASCII or full-width) read digit by digit.
Fst cjk_spelled(const std::vector<std::string>& words, const Fst& which) {
    return compose(star(cjk_digits()), compose(which, spell_digits(words, "")));
}
// The digit runs no number reading takes: longer than twelve digits, or with a leading zero.
Fst cjk_other_digits() { return digit_string(13, 40) | (accept("0") + digit_string(1, 11)); }

}  // namespace

Language cjk_language(const std::string& code, const DigitWords& digit_words, const std::string& minus) {
    const Fst integer = read_by_digits(12, digit_words, "零");
    const std::vector<std::string> words(kDigits, kDigits + 10);
    const Fst written = cjk_number(integer, "零");
    // Every run of digits is a number: a longer one, or one with a leading zero, reads digit by digit.
    const Fst long_digits = cjk_spelled(words, cjk_other_digits());
    const Fst fraction = cjk_spelled(words, digit_string(1, 40));
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, minus, "", "-\u2212－"),
        decimal_rule(written, fraction, ".", minus, "点", "", "-\u2212－"),
    };
    return {code, unspaced_classifier(rules, cjk_name_char()), verbalizer(rules), std::nullopt};
}

Language japanese(const std::filesystem::path&) { return cjk_language("ja", digit_words, "マイナス"); }

}  // namespace textnorm::grammar
