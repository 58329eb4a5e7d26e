// Chinese numbers: 万 and 亿 groups, "十" alone at the start and "一十" inside, one "零" for each run of
// zeros between non-zero digits and none at the end, "负" for a minus sign; ASCII or full-width digits,
// plain or in "," groups; decimals read digit by digit.
#include "textnorm/grammars/common/Languages.h"

#include <algorithm>

namespace textnorm::grammar {

namespace {

const char* const kDigits[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};

// One digit of a number: "零" before it when zeros run into it from a non-zero digit, its digit and place
// ("十" alone for a leading 1 in the tens), and the group's scale after the group's last digit.
std::string digit_words(const std::vector<bool>& nonzero, int index, int digit) {
    static const char* const kUnits[] = {"", "十", "百", "千"};
    static const char* const kScales[] = {"", "万", "亿"};
    const int count = static_cast<int>(nonzero.size());
    const int place = count - 1 - index;
    std::string s;
    if (digit) {
        if (index > 0 && !nonzero[index - 1]) s += "零";
        if (!(index == 0 && digit == 1 && place % 4 == 1)) s += kDigits[digit];
        s += kUnits[place % 4];
    }
    if (place % 4 == 0 && place > 0) {
        bool any = false;
        for (int i = std::max(0, index - 3); i <= index; ++i) any = any || nonzero[i];
        if (any) s += kScales[place / 4];
    }
    return s;
}

}  // namespace

Language chinese(const std::filesystem::path&) { return cjk_language("zh", digit_words, "负"); }

}  // namespace textnorm::grammar
