// Japanese numbers in kanji: 十, 百 and 千 never take 一 (千万 too), 万, 億 and 兆 groups, zeros silent,
// "零" for 0, "マイナス" for a minus sign; ASCII or full-width digits, plain or in "," groups. Beside them the
// classes Japanese and Chinese share: ordinals, fractions, dates and times.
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
Fst cjk_spelled(const Fst& spelled, const Fst& which) { return compose(star(cjk_digits()), compose(which, spelled)); }
// The digit runs no number reading takes: longer than twelve digits, or with a leading zero.
Fst cjk_other_digits() { return (digit_string(13, 13) + star(digit())) | (accept("0") + digit_string(1, 11)); }

// A day or month as written: "5" and "05".
std::vector<std::string> written_forms(int value) {
    std::vector<std::string> forms{std::to_string(value)};
    if (value < 10) forms.push_back("0" + std::to_string(value));
    return forms;
}

}  // namespace

std::string CjkNumbers::words(int n) const {
    if (n == 0) return kDigits[0];
    const std::string digits = std::to_string(n);
    std::vector<bool> nonzero;
    for (char c : digits) nonzero.push_back(c != '0');
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) out += digit_words(nonzero, static_cast<int>(i), digits[i] - '0');
    return out;
}

Language cjk_language(const std::string& code, const DigitWords& digit_words, const std::string& minus,
                      const CjkClasses& classes) {
    CjkNumbers numbers;
    numbers.digit_words = digit_words;
    numbers.integer = read_by_digits(12, digit_words, "零");
    numbers.spelled = spell_digits(std::vector<std::string>(kDigits, kDigits + 10), "");
    numbers.written = cjk_number(numbers.integer, "零");
    numbers.small = read_by_digits(4, digit_words, "零");
    numbers.fraction = cjk_spelled(numbers.spelled, digit_string(1, 40));
    // Every run of digits is a number: a longer one, or one with a leading zero, reads digit by digit.
    const Fst long_digits = cjk_spelled(numbers.spelled, cjk_other_digits());
    // Numbers joined by two slashes or more that are no date ("12/2/2") are copied whole: a fraction read at
    // their end would say another number. Cheaper than the readings of their parts, dearer than a date.
    const Fst slashed = plus(cjk_digits()) + repeat(accept("/") + plus(cjk_digits()), 2, 8);
    std::vector<ClassRule> rules{
        cardinal_rule(numbers.written | long_digits, minus, "", "-\u2212－"),
        decimal_rule(numbers.written, numbers.fraction, ".", minus, "点", "", "-\u2212－"),
        ClassRule{weight(field("name", input_of(slashed)), kMarkedCost + 0.4f), nothing()},
    };
    for (auto& rule : classes(numbers)) rules.push_back(std::move(rule));
    return {code, unspaced_classifier(rules, cjk_name_char()), verbalizer(rules), std::nullopt};
}

ClassRule cjk_ordinal(const CjkNumbers& numbers, const std::optional<std::string>& counter) {
    Fst forms = accept("第") + numbers.small;
    if (counter) forms = forms | (numbers.small + accept(*counter));
    ClassRule rule;
    rule.classify = optimize(weight(block("ordinal", field("integer", forms)), kMarkedCost));
    rule.verbalize = vblock("ordinal", vfield("integer", copy_value()));
    return rule;
}

ClassRule cjk_fraction(const CjkNumbers& numbers, const std::string& between) {
    const Fst denominator = compose(range(U'1', U'9') + digit_string(0, 3), numbers.small);
    ClassRule rule;
    rule.classify = optimize(weight(
        block("fraction", field("numerator", numbers.small) + remove(accept("/")) + sep() + field("denominator", denominator)),
        kClassCost));
    rule.verbalize = vblock("fraction", vfield("denominator", copy_value()) + insert(between) + vfield("numerator", copy_value()));
    return rule;
}

ClassRule cjk_date(const CjkNumbers& numbers, const Fst& years, bool year_alone, const std::optional<std::string>& day_mark) {
    // Month and day together, so that only days the month has are read ("2/31" stays two numbers).
    std::vector<Row> kanji_month_day, kanji_month, slash_month_day, dash_month_day;
    for (int m = 1; m <= 12; ++m) {
        const std::string month = quoted_field("month", numbers.words(m));
        for (const std::string& mw : written_forms(m)) {
            kanji_month.push_back({mw + "月", month});
            for (int d = 1; d <= days_in_month(m); ++d) {
                const std::string both = month + " " + quoted_field("day", numbers.words(d));
                for (const std::string& dw : written_forms(d)) {
                    kanji_month_day.push_back({mw + "月" + dw + "日", both});
                    if (day_mark) kanji_month_day.push_back({mw + "月" + dw + *day_mark, month + " " + quoted_field("day_mark", numbers.words(d))});
                    slash_month_day.push_back({mw + "/" + dw, both});
                    dash_month_day.push_back({mw + "-" + dw, both});
                }
            }
        }
    }
    const Fst kanji_year = field("year", compose(range(U'1', U'9') + digit_string(0, 3), years)) + remove(accept("年"));
    const Fst numeric_year = field("year", compose(range(U'1', U'9') + digit_string(3, 3), years));
    const Fst month_day = string_map(kanji_month_day);
    // A month alone reads as one too: "02月" is February, not a zero and a two.
    Fst forms = (kanji_year + sep() + (month_day | string_map(kanji_month))) | month_day | string_map(kanji_month) |
                (numeric_year + remove(accept("/")) + sep() + string_map(slash_month_day)) |
                (numeric_year + remove(accept("-")) + sep() + string_map(dash_month_day));
    if (year_alone) forms = forms | kanji_year;
    ClassRule rule;
    rule.classify = optimize(weight(block("date", forms), kMarkedCost));
    rule.verbalize = vblock("date", opt(vfield("year", copy_value()) + insert("年")) +
                                        opt(vfield("month", copy_value()) + insert("月")) +
                                        opt((vfield("day", copy_value()) + insert("日")) |
                                            (vfield("day_mark", copy_value()) + insert(day_mark.value_or("日")))));
    return rule;
}

ClassRule cjk_time(const CjkNumbers& numbers, const std::string& hour, bool zero_minutes) {
    std::vector<Row> hours, minutes, nonzero_minutes;
    for (int h = 0; h <= 23; ++h)
        for (const std::string& w : written_forms(h)) hours.push_back({w, numbers.words(h)});
    for (int m = 0; m <= 59; ++m) {
        const std::string two = two_digits(m);
        const std::string words = (zero_minutes && m > 0 && m < 10 ? numbers.words(0) : "") + numbers.words(m);
        minutes.push_back({two, words});
        if (m) nonzero_minutes.push_back({two, words});
    }
    const Fst h = field("hours", string_map(hours)) + remove(accept(":"));
    const Fst hm = h + ((sep() + field("minutes", string_map(nonzero_minutes))) | remove(accept("00")));
    const Fst hms = h + sep() + field("minutes", string_map(minutes)) + remove(accept(":")) + sep() +
                    field("seconds", string_map(minutes));
    ClassRule rule;
    rule.classify = optimize(weight(block("time", hm | hms), kClassCost));
    rule.verbalize = vblock("time", vfield("hours", copy_value()) + insert(hour) +
                                        opt(vfield("minutes", copy_value()) + insert("分")) +
                                        opt(vfield("seconds", copy_value()) + insert("秒")));
    return rule;
}

Language japanese(const std::filesystem::path&) {
    return cjk_language("ja", digit_words, "マイナス", [](const CjkNumbers& numbers) {
        std::vector<Row> years;
        for (int y = 1; y <= 9999; ++y) years.push_back({std::to_string(y), numbers.words(y)});
        return std::vector<ClassRule>{cjk_ordinal(numbers, std::string("番目")), cjk_fraction(numbers, "分の"),
                                      cjk_date(numbers, string_map(years), false, std::nullopt), cjk_time(numbers, "時", false)};
    });
}

}  // namespace textnorm::grammar
