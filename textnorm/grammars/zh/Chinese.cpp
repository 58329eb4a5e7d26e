// Chinese numbers: 万 and 亿 groups, "十" alone at the start and "一十" inside, one "零" for each run of
// zeros between non-zero digits and none at the end, "负" for a minus sign; ASCII or full-width digits,
// plain or in "," groups; decimals read digit by digit. Beside them ordinals, fractions, dates with the
// year digit by digit, times, money and measures; a whole 2 before a unit or currency reads "两".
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

// A whole amount before a unit or a currency: exactly 2 reads "两".
Fst counted(const CjkNumbers& numbers) {
    return numbers.written | weight(cross(chars("2２"), accept("两")), -kMarkedCost);
}

const Fst& negative() {
    static const Fst f = field("negative", cross(chars("-\u2212－"), accept("true"))) + sep();
    return f;
}

const Fst& vnegative() {
    static const Fst f = vfield("negative", cross("true", "负"));
    return f;
}

// "25.50元" 二十五元五角, "5.05元" 五元零五分, "$20" 二十美元, "€2.5" 二点五欧元, "£30" 三十英镑, "100 USD"
// 一百美元.
ClassRule money(const CjkNumbers& numbers) {
    std::vector<Row> minor;
    for (int c = 0; c <= 99; ++c) {
        const int jiao = c / 10, fen = c % 10;
        std::string words;
        if (jiao) words += std::string(kDigits[jiao]) + "角";
        if (fen) words += std::string(jiao ? "" : "零") + kDigits[fen] + "分";
        const std::string digits = two_digits(c);
        const std::string value = words.empty() ? "" : " " + std::string("fractional_part: \"") + words + "\"";
        minor.push_back({digits, value});
        if (c % 10 == 0) minor.push_back({std::to_string(c / 10), value});
    }
    const Fst cents = opt(remove(accept(".")) + string_map(minor));
    // A currency sign comes first in the text, and the driver offers the fields again amount first; a
    // currency word after the amount comes after it, with the minor units after the word.
    const std::vector<Row> currencies{{"¥", "元"},     {"￥", "元"},   {"CNY", "元"},   {"RMB", "元"},     {"$", "美元"},
                                      {"US$", "美元"},  {"USD", "美元"}, {"€", "欧元"},   {"EUR", "欧元"},   {"£", "英镑"},
                                      {"GBP", "英镑"},  {"HK$", "港元"}, {"HKD", "港元"}, {"JPY", "日元"},   {"₩", "韩元"},
                                      {"KRW", "韩元"},  {"₹", "卢比"},  {"INR", "卢比"}, {"₽", "卢布"},     {"RUB", "卢布"}};
    const Fst sign = field("currency_maj", string_map(currencies));
    // A code after the amount: "100 USD" 一百美元.
    std::vector<Row> codes;
    for (const Row& c : currencies)
        if (c.input.size() == 3 && c.input[0] >= 'A' && c.input[0] <= 'Z') codes.push_back(c);
    const Fst code_after = field("integer_part", counted(numbers)) + cents + remove(opt(accept(" "))) + sep() + field("currency_maj", string_map(codes));
    // "$1.5万" 一点五万美元: a scale character after the amount belongs to it.
    // "¥3万元" writes the currency twice: the word after the scale is read once.
    const Fst scale = sep() + field("quantity", chars("万亿")) + opt(weight(remove(accept("元")), -0.05f));
    const Fst scaled = weight(field("integer_part", numbers.written) + opt(remove(accept(".")) + sep() + field("fraction_digits", numbers.fraction)) + scale,
                              -0.1f);
    const Fst sign_first = sign + sep() + ((field("integer_part", counted(numbers)) + cents) | scaled);
    const Fst word_after = field("integer_part", counted(numbers)) + sep() +
                           ((field("currency_maj", insert("元")) + cents + remove(accept("元"))) |
                            field("currency_maj", accept("块")));
    const std::vector<Fst> forms{sign_first, word_after, code_after};
    ClassRule rule;
    rule.classify = optimize(weight(block("money", any_of(forms)), kMarkedCost));
    rule.verbalize = vblock("money", vfield("integer_part", copy_value()) + vfield("currency_maj", copy_value()) +
                                         opt(vfield("fractional_part", copy_value()))) |
                     vblock("money", vfield("integer_part", copy_value()) + opt(insert("点") + vfield("fraction_digits", copy_value())) +
                                         vfield("quantity", copy_value()) + vfield("currency_maj", copy_value()));
    return rule;
}

// "2kg" 两公斤, "3.5m" 三点五米, "25°C" 二十五摄氏度, "50%" 百分之五十, "100m²" 一百平方米.
ClassRule measure(const CjkNumbers& numbers) {
    std::vector<Row> units{{"km/h", "公里每小时"}, {"km", "公里"}, {"公里", "公里"}, {"m", "米"},
                                 {"cm", "厘米"}, {"mm", "毫米"}, {"kg", "公斤"}, {"公斤", "公斤"},
                                 {"g", "克"}, {"mg", "毫克"}, {"l", "升"}, {"L", "升"},
                                 {"ml", "毫升"}, {"mL", "毫升"}, {"min", "分钟"}, {"°C", "摄氏度"},
                                 {"℃", "摄氏度"}, {"ms", "毫秒"}, {"s", "秒"}, {"h", "小时"},
                                 {"m²", "平方米"}, {"m2", "平方米"}, {"km²", "平方公里"}, {"km2", "平方公里"},
                                 {"cm²", "平方厘米"}, {"m³", "立方米"}, {"m3", "立方米"}, {"cm³", "立方厘米"}};
    // A longer unit is cheaper, or the plain text after "100km" could take the "/h" at no extra cost.
    for (Row& u : units) u.weight = -0.01f * static_cast<float>(u.input.size());
    std::vector<Row> unit_words;
    for (const Row& u : units)
        if (std::none_of(unit_words.begin(), unit_words.end(), [&](const Row& w) { return w.input == u.output; }))
            unit_words.push_back({u.output, u.output});
    const Fst decimal = field("integer_part", numbers.written) + remove(accept(".")) + sep() +
                        field("fractional_part", numbers.fraction);
    const Fst unit = sep() + field("units", remove(opt(accept(" "))) + string_map(units));
    const Fst percent = sep() + field("units", cross(chars("%％"), accept("百分之")));
    const Fst forms = opt(negative()) + (((field("integer", numbers.written) | decimal) + (unit | percent)) |
                                         (field("integer", weight(cross(chars("2２"), accept("两")), -kMarkedCost)) + unit));
    // A unit with more letters glued to it ("10mb") is no measure: the number and its letters are copied
    // whole, a little cheaper than the measure and the letters after it.
    std::vector<Row> signs;
    for (const Row& u : units) signs.push_back({u.input, u.input});
    const Fst unit_signs = optimize(input_of(string_map(signs)));
    const Fst letter = range(U'a', U'z') | range(U'A', U'Z');
    const Fst digit_char = digit() | chars("０１２３４５６７８９");
    const Fst glued = plus(digit_char) + opt(accept(".") + plus(digit_char)) + opt(accept(" ")) +
                      diff(unit_signs + plus(letter), unit_signs);
    ClassRule rule;
    rule.classify = optimize(weight(block("measure", forms), kMarkedCost) | weight(field("name", glued), kMarkedCost - 0.1f));
    const Fst vamount = opt(vnegative()) + (vfield("integer", copy_value()) |
                                            (vfield("integer_part", copy_value()) + insert("点") +
                                             vfield("fractional_part", copy_value())));
    rule.verbalize = vblock("measure", (vamount + vfield("units", string_map(unit_words))) |
                                           (vfield("units", accept("百分之")) + vamount));
    return rule;
}

}  // namespace

Language chinese(const std::filesystem::path&) {
    return cjk_language("zh", digit_words, "负", [](const CjkNumbers& numbers) {
        const Fst years = numbers.spelled;
        return std::vector<ClassRule>{cjk_ordinal(numbers, std::nullopt), cjk_fraction(numbers, "分之"),
                                      cjk_date(numbers, years, true, std::string("号")), cjk_time(numbers, "点", true),
                                      money(numbers), measure(numbers)};
    });
}

}  // namespace textnorm::grammar
