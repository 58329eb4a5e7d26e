// English in its six core classes: cardinals, ordinals, decimals, money, dates and times, each read as the
// library's English rules read it (their word tables are the source of the words here).
#include "textnorm/grammars/common/Languages.h"

#include "textnorm/src/text.h"
#include "textnorm/src/tn/en/date.h"
#include "textnorm/src/tn/en/digits.h"
#include "textnorm/src/tn/en/electronic.h"
#include "textnorm/src/tn/en/fraction.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/money.h"
#include "textnorm/src/tn/en/number_words.h"
#include "textnorm/src/tn/en/time.h"

#include <algorithm>

namespace textnorm::grammar {

namespace {

namespace en = textnorm::tn::en;

const char* const kScales[] = {"", "thousand", "million", "billion", "trillion"};

// Whole numbers as the cardinal rule reads them: "and" only inside the last group ("one hundred and one").
std::string cardinal_group(const Group& g) {
    if (g.value == 0) return "";
    const std::string space = g.leading ? "" : " ";
    if (g.position > 0) return space + en::chunk_to_words(g.value) + " " + kScales[g.position];
    if (g.value >= 100 && g.value % 100) return space + en::chunk_to_words(g.value / 100 * 100) + " and " + en::chunk_to_words(g.value % 100);
    return space + en::chunk_to_words(g.value);
}

// Without any "and" (the whole part of a decimal).
std::string plain_group(const Group& g) {
    if (g.value == 0) return "";
    const std::string space = g.leading ? "" : " ";
    return space + en::chunk_to_words(g.value) + (g.position ? std::string(" ") + kScales[g.position] : "");
}

// Amounts of money: "and" before a last group below one hundred too ("one thousand and fifty").
std::string amount_group(const Group& g) {
    if (g.value == 0) return "";
    if (g.position == 0 && !g.leading && g.value < 100) return " and " + en::chunk_to_words(g.value);
    return cardinal_group(g);
}

// "st", "nd", "rd" or "th", as the last two digits of n ask.
std::string ordinal_suffix(int n) {
    if (n % 100 >= 11 && n % 100 <= 13) return "th";
    if (n % 10 == 1) return "st";
    if (n % 10 == 2) return "nd";
    if (n % 10 == 3) return "rd";
    return "th";
}

std::vector<std::string> digit_words() {
    std::vector<std::string> words;
    for (char c = '0'; c <= '9'; ++c) words.emplace_back(en::digit_word(c));
    return words;
}

Fst numbers(const GroupWords& words) {
    return read_number({3, 3, 3, 3}, words, std::string("zero"));
}

// Whole numbers to twelve digits as the cardinal rule reads them, built once: the cardinal and measure rules
// both hold it.
const Fst& cardinal_words() {
    static const Fst n = numbers(cardinal_group);
    return n;
}

// Without "and", built once: ordinals, decimals and scaled amounts hold it.
const Fst& plain_words() {
    static const Fst n = numbers(plain_group);
    return n;
}

const Fst& spelled() {
    static const Fst s = spell_digits(digit_words(), " ");
    return s;
}

ClassRule cardinal() {
    const Fst& number = cardinal_words();
    const Fst comma_grouped = compose(optimize(grouped_digits(accept(","), 12)), number);
    // Plain digit strings: up to four digits read as a number, longer ones or ones with a leading zero
    // digit by digit (never also as a number: the two would cost the same); a minus sign always reads the
    // number.
    const Fst plain_number = compose(range(U'1', U'9') + repeat(digit(), 0, 3), number) | cross("0", "zero");
    // Of any length, as the rule spells them.
    const Fst spelled_digits = compose((digit_string(5, 5) + star(digit())) | (accept("0") + plus(digit())), spelled());
    const Fst negative = field("negative", cross("-", "true")) + sep();
    ClassRule rule;
    rule.classify = weight(block("cardinal", field("integer", plain_number | comma_grouped | spelled_digits)) |
                               block("cardinal", negative + field("integer", comma_grouped | compose(range(U'1', U'9') + digit_string(0, 11), number))),
                           kClassCost);
    rule.verbalize = vblock("cardinal", opt(vfield("negative", cross("true", "minus "))) + vfield("integer", copy_value()));
    return rule;
}

ClassRule ordinal() {
    std::vector<Row> rows;
    for (int n = 1; n <= 9999; ++n) {
        const std::string suffix = ordinal_suffix(n);
        const std::string words = en::ordinal::number_to_ordinal_words(n);
        rows.push_back({std::to_string(n) + suffix, words});
        if (n >= 1000) {
            const std::string s = std::to_string(n);
            rows.push_back({s.substr(0, s.size() - 3) + "," + s.substr(s.size() - 3) + suffix, words});
        }
    }
    // From 10,000 on: the thousands and above read as the cardinal rule reads them, then the last group
    // ("twelve thousand three hundred forty fifth"), or "th" after the scale word when that group is zero.
    std::vector<Row> last_groups;
    for (int n = 1; n <= 999; ++n) {
        const std::string suffix = ordinal_suffix(n);
        const std::string digits = std::to_string(1000 + n).substr(1);
        last_groups.push_back({digits + suffix, " " + en::ordinal::number_to_ordinal_words(n)});
    }
    last_groups.push_back({"000th", "th"});
    const Fst three = digit() + digit() + digit();
    const Fst plain_thousands = range(U'1', U'9') + digit_string(1, 8);
    const Fst grouped_thousands = (range(U'1', U'9') + digit_string(1, 2) + remove(accept(","))) |
                                  (range(U'1', U'9') + digit_string(0, 2) + repeat(remove(accept(",")) + three, 1, 2) + remove(accept(",")));
    const Fst thousands = optimize(compose((plain_thousands | grouped_thousands) + insert("000"), plain_words()));
    const Fst large = thousands + string_map(last_groups);
    ClassRule rule;
    rule.classify = weight(block("ordinal", field("integer", string_map(rows) | large)), kClassCost);
    rule.verbalize = vblock("ordinal", vfield("integer", copy_value()));
    return rule;
}

ClassRule decimal() {
    const Fst whole = compose(range(U'1', U'9') + digit_string(0, 11), plain_words()) | cross("0", "zero");
    const Fst fraction = compose(digit_string(1, 40), spelled());
    const Fst negative = field("negative", cross("-", "true")) + sep();
    const Fst scale = sep() + field("quantity", remove(opt(accept(" "))) + (accept("thousand") | accept("million") | accept("billion") | accept("trillion")));
    ClassRule rule;
    rule.classify = weight(block("decimal", opt(negative) + opt(field("integer_part", whole) + sep()) + remove(accept(".")) +
                                                field("fractional_part", fraction) + opt(scale)),
                           kClassCost);
    rule.verbalize = vblock("decimal", opt(vfield("negative", cross("true", "minus "))) +
                                           opt(vfield("integer_part", copy_value()) + insert(" ")) + insert("point ") +
                                           vfield("fractional_part", copy_value()) +
                                           opt(insert(" ") + vfield("quantity", copy_value())));
    return rule;
}

// Amounts after "$", "US$", "€" and "£": whole amounts, with cents or pence (at most two digits before any
// trailing zeros), with longer fractions read after "point", and with a scale word or its letter.
ClassRule money() {
    struct Currency {
        const char* symbol;
        const char* singular;
        const char* plural;
        const char* minor_singular;
        const char* minor_plural;
    };
    const Currency currencies[] = {{"US$", "us dollar", "us dollars", "cent", "cents"},
                                   {"$", "dollar", "dollars", "cent", "cents"},
                                   {"€", "euro", "euros", "cent", "cents"},
                                   {"£", "pound", "pounds", "penny", "pence"}};
    const Fst grouped = ungroup(accept(","), 12) | accept("0");
    const Fst amount = numbers(amount_group);
    const Fst whole = compose(grouped, amount);
    const Fst point = remove(accept("."));
    const Fst zeros = remove(star(accept("0")));
    // Minor units: "5" and "50" fifty, "05" five; each written value has one form before its trailing zeros.
    std::vector<Row> minor_rows;
    for (int c = 2; c <= 99; ++c)
        minor_rows.push_back({c % 10 ? two_digits(c) : std::to_string(c / 10), en::money::amount_words(c)});
    // Built and optimised once, not once per currency: the amounts are most of this grammar's build time.
    const Fst major_one = optimize(field("integer_part", cross("1", "one")));
    // The written amounts are narrowed before they meet the words: narrowing the composed reader multiplies
    // its states.
    const Fst major_more = optimize(field("integer_part", compose(compose(diff(input_of(grouped), accept("1") | accept("0")), grouped), amount)));
    const Fst minor_one = optimize(field("fractional_part", cross("01", "one") + zeros));
    const Fst minor_more = optimize(field("fractional_part", string_map(minor_rows) + zeros));
    const Fst no_minor = opt(point + remove(plus(accept("0"))));
    const Fst long_fraction = compose(digit() + digit() + digit_string(0, 37) + range(U'1', U'9') + star(accept("0")), spelled());
    const Fst point_form = optimize((opt(field("integer_part", whole) + sep()) + point + field("fractional_part", long_fraction)));
    // Before a scale the rule reads the number without "and", and a fraction after "point".
    const Fst plain_whole = (range(U'1', U'9') + digit_string(0, 11)) | accept("0");
    const Fst& scale_number = plain_words();
    const Fst scaled = optimize(field("integer_part", compose(grouped, scale_number)) |
                                (field("integer_part", compose(plain_whole, scale_number)) + point + sep() +
                                 field("fractional_part", compose(digit_string(1, 40), spelled()))));
    const Fst scale = sep() + field("quantity", remove(opt(accept(" "))) +
                                                    (accept("thousand") | accept("million") | accept("billion") | accept("trillion") |
                                                     cross(chars("kK"), accept("thousand")) | cross(chars("mM"), accept("million")) |
                                                     cross(chars("bB"), accept("billion")) | cross(chars("tT"), accept("trillion"))));
    std::vector<Fst> forms;
    for (const Currency& c : currencies) {
        const Fst symbol = remove(accept(c.symbol));
        const Fst maj_one = field("currency_maj", insert(c.singular)) + sep();
        const Fst maj_more = field("currency_maj", insert(c.plural)) + sep();
        const Fst cents = point + sep() + ((minor_one + sep() + field("currency_min", insert(c.minor_singular))) |
                                           (minor_more + sep() + field("currency_min", insert(c.minor_plural))));
        const Fst amounts = (maj_one + major_one + (no_minor | cents)) | (maj_more + major_more + (no_minor | cents)) |
                            // "$0.50" and "$.5" say only the cents; "$0", "$0.00" and "$.00" zero dollars.
                            (remove(opt(accept("0"))) + cents) |
                            (maj_more + field("integer_part", cross("0", "zero")) + no_minor) |
                            (maj_more + field("integer_part", insert("zero")) + point + remove(plus(accept("0")))) |
                            (maj_more + point_form) | (maj_more + scaled + scale);
        forms.push_back(symbol + amounts);
    }
    ClassRule rule;
    rule.classify = weight(block("money", any_of(forms)), kClassCost);
    const Fst vmaj = vfield("currency_maj", copy_value());
    const Fst vint = vfield("integer_part", copy_value());
    const Fst vfrac = vfield("fractional_part", copy_value());
    const Fst vmin = vfield("currency_min", copy_value());
    const Fst vquantity = vfield("quantity", copy_value());
    rule.verbalize = vblock("money", (vint + insert(" ") + vmaj + opt(insert(" ") + vfrac + insert(" ") + vmin)) |
                                         (vfrac + insert(" ") + vmin) |
                                         (opt(vint + insert(" ")) + insert("point ") + vfrac + opt(insert(" ") + vquantity) + insert(" ") + vmaj) |
                                         (vint + insert(" ") + vquantity + insert(" ") + vmaj));
    return rule;
}

ClassRule time_of_day() {
    std::vector<Row> with_meridiem, without, hour_alone, dotted, counted;
    const auto times = [](int n, const std::string& unit) { return en::number_to_words(n) + " " + unit + (n == 1 ? "" : "s"); };
    for (int h = 0; h <= 23; ++h) {
        const std::string hour = en::number_to_words(h);
        const std::string hours = quoted_field("hours", hour);
        // "9:05" and "09:05" alike.
        for (const std::string& written : h < 10 ? std::vector<std::string>{std::to_string(h), two_digits(h)}
                                                 : std::vector<std::string>{std::to_string(h)}) {
            hour_alone.push_back({written, hours});
            for (int m = 0; m <= 59; ++m) {
                const std::string clock = written + ":" + two_digits(m);
                const std::string full = en::time::spell_hour_minute(h, m, false);
                const std::string rest = full.size() > hour.size() ? full.substr(hour.size() + 1) : "";
                const std::string with_rest = rest.empty() ? hours : hours + " " + quoted_field("minutes", rest);
                with_meridiem.push_back({clock, with_rest});
                dotted.push_back({written + "." + two_digits(m), with_rest});
                const std::string said = en::time::spell_hour_minute(h, m, true).substr(hour.size() + 1);
                without.push_back({clock, hours + " " + quoted_field("minutes", said)});
                // "1:02:03" one hour two minutes and three seconds.
                counted.push_back({clock, quoted_field("hours", times(h, "hour")) + " " + quoted_field("minutes", times(m, "minute"))});
            }
        }
    }
    std::vector<Row> seconds;
    for (int s = 0; s <= 59; ++s) seconds.push_back({":" + two_digits(s), quoted_field("seconds", times(s, "second"))});
    std::vector<Row> meridiems;
    for (const char* am : {"a.m.", "a.m", "am"}) {
        meridiems.push_back({am, "AM"});
        meridiems.push_back({textnorm::text::ascii_upper(am), "AM"});
        std::string pm = am;
        pm[0] = 'p';
        meridiems.push_back({pm, "PM"});
        meridiems.push_back({textnorm::text::ascii_upper(pm), "PM"});
    }
    std::vector<Row> zones;
    for (const char* z : {"est", "pst", "cst", "mst", "gmt", "utc"}) {
        const std::string upper = textnorm::text::ascii_upper(z);
        zones.push_back({z, upper});
        zones.push_back({upper, upper});
        zones.push_back({std::string{z[0], '.', z[1], '.', z[2]}, upper});
        zones.push_back({std::string{upper[0], '.', upper[1], '.', upper[2]}, upper});
    }
    const Fst gap = remove(opt(accept(" ")));
    const Fst suffix = sep() + field("suffix", gap + string_map(meridiems));
    const Fst zone = sep() + field("zone", gap + string_map(zones));
    ClassRule rule;
    // Without a colon only a meridiem makes a time: "5pm", "5.30 pm".
    const Fst clock_with_meridiem = string_map(with_meridiem) | string_map(hour_alone) | string_map(dotted);
    const Fst with_seconds = string_map(counted) + sep() + string_map(seconds) + opt(suffix) + opt(zone) + sep() + preserve_order();
    rule.classify = weight(block("time", (clock_with_meridiem + suffix + opt(zone)) | (string_map(without) + opt(zone)) | with_seconds),
                           kClassCost);
    rule.verbalize = vblock("time", vfield("hours", copy_value()) + opt(insert(" ") + vfield("minutes", copy_value())) +
                                        opt(insert(" and ") + vfield("seconds", copy_value())) +
                                        opt(insert(" ") + vfield("suffix", copy_value())) +
                                        opt(insert(" ") + vfield("zone", copy_value())) + opt(vpreserve_order()));
    return rule;
}

// The dates, and the day-first dates read after a "the" of the text, which then says none of its own ("on the
// 26 May" on the twenty sixth of may).
struct Dates {
    ClassRule rule;
    Fst after_the;
};

Dates date() {
    std::vector<Row> months;
    const char* const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
    for (const char* name : kNames) {
        const std::string full = name;
        const std::string lower = textnorm::text::ascii_lower(full);
        for (const std::string& form : {full, lower, full.substr(0, 3), lower.substr(0, 3), full.substr(0, 3) + "."}) {
            if (auto spoken = en::date::parse_month(form)) months.push_back({form, std::string(*spoken)});
        }
    }
    std::vector<Row> days;
    for (int d = 1; d <= 31; ++d) {
        const std::string word(en::date::ordinal_word(d));
        const std::string suffix = ordinal_suffix(d);
        days.push_back({std::to_string(d), word});
        days.push_back({std::to_string(d) + suffix, word});
    }
    std::vector<Row> years, bare_years;
    for (int y = 1000; y <= 2099; ++y) {
        years.push_back({std::to_string(y), en::date::verbalize_year(y)});
        if (y % 100) bare_years.push_back({std::to_string(y), en::date::verbalize_year(y)});
    }
    const Fst month = field("month", string_map(months));
    const Fst day = string_map(days);
    const Fst year = field("year", string_map(years));
    const Fst blank = remove(accept(" "));
    // A comma before the year is read as a pause after the day.
    const Fst month_first = month + sep() + blank +
                            ((field("day", day) + opt(sep() + blank + year)) |
                             (field("day", day + cross(",", ",")) + sep() + blank + year));
    const auto day_first_with = [&](const std::string& the) {
        return field("day", insert(the) + day + insert(" of")) + sep() + blank +
               ((month + opt(sep() + blank + year)) | (field("month", string_map(months) + cross(",", ",")) + sep() + blank + year));
    };
    const Fst day_first = day_first_with("the ");
    const Fst bare_year = field("year", string_map(bare_years));
    // Numeric dates: "1/5/2024" month first, "13/5/24" day first when the first number cannot be a month,
    // "2024-01-05" and "2024/1/5" year first; numbers may carry a leading zero, days are not checked
    // against their month, and a two-digit year reads as a number ("05" zero five).
    std::vector<Row> numeric_years, numeric_months, numeric_days, day_first_days, bare_day_first_days, long_years;
    for (int y = 1000; y <= 9999; ++y) long_years.push_back({std::to_string(y), en::date::verbalize_year(y)});
    for (int y = 0; y <= 99; ++y) numeric_years.push_back({two_digits(y), *en::date::parse_year_field(two_digits(y))});
    for (int n = 1; n <= 31; ++n) {
        const std::string word(en::date::ordinal_word(n));
        for (const std::string& written : n < 10 ? std::vector<std::string>{std::to_string(n), two_digits(n)}
                                                 : std::vector<std::string>{std::to_string(n)}) {
            numeric_days.push_back({written, word});
            if (n >= 13) {
                day_first_days.push_back({written, "the " + word + " of"});
                bare_day_first_days.push_back({written, word + " of"});
            }
            if (n <= 12) numeric_months.push_back({written, std::string(*en::date::month_num_name(n))});
        }
    }
    const Fst four_digit_year = field("year", string_map(long_years));
    const Fst any_year = field("year", string_map(numeric_years) | string_map(long_years));
    const Fst slash = remove(accept("/")) + sep();
    const Fst numeric_month = field("month", string_map(numeric_months));
    const Fst numeric_day = field("day", string_map(numeric_days));
    // "1/5/2024", "15-01-2020", "15.01.2020": the same separator twice.
    Fst numeric = nothing(), numeric_day_first = nothing(), bare_numeric_day_first = nothing();
    for (const char* mark : {"/", "-", "."}) {
        const Fst between = remove(accept(mark)) + sep();
        numeric = numeric | (numeric_month + between + numeric_day + between + any_year);
        numeric_day_first = numeric_day_first | (field("day", string_map(day_first_days)) + between + numeric_month + between + any_year);
        bare_numeric_day_first = bare_numeric_day_first | (field("day", string_map(bare_day_first_days)) + between + numeric_month + between + any_year);
    }
    numeric = numeric | numeric_day_first;
    const Fst iso = (four_digit_year + remove(accept("-")) + sep() + numeric_month + remove(accept("-")) + sep() + numeric_day) |
                    (four_digit_year + slash + numeric_month + slash + numeric_day);
    // Decades as the rule reads them: "1980s" nineteen eighties, "'80s" and "80s" eighties.
    std::vector<Row> decades;
    for (int y = 1000; y <= 9990; y += 10) {
        const std::string written = std::to_string(y) + "s";
        if (auto spoken = en::date::parse(written)) decades.push_back({written, *spoken});
    }
    for (int y = 10; y <= 90; y += 10) {
        const std::string written = std::to_string(y) + "s";
        if (auto spoken = en::date::parse(written)) {
            decades.push_back({written, *spoken});
            // Cheaper than the apostrophe split off as an opening quote.
            decades.push_back({"'" + written, *spoken, -0.1f});
        }
    }
    Dates dates;
    dates.after_the = weight(block("date", day_first_with("") + sep() + preserve_order()), kMarkedCost) |
                      weight(block("date", bare_numeric_day_first + sep() + preserve_order()), kMarkedCost);
    ClassRule& rule = dates.rule;
    rule.classify = weight(block("date", (month_first | day_first) + sep() + preserve_order()), kClassCost) |
                    // The numeric forms and the years are tried before the numbers and other readings they hold.
                    weight(block("date", numeric + sep() + preserve_order()), 0.9f) |
                    weight(block("date", iso), 0.9f) |
                    weight(block("date", field("year", string_map(decades))), 0.9f) |
                    weight(block("date", bare_year), 0.9f);
    const Fst vday = vfield("day", copy_value());
    const Fst vmonth = vfield("month", copy_value());
    const Fst vyear = vfield("year", copy_value());
    rule.verbalize = vblock("date", ((vmonth + insert(" ") + vday) | (vday + insert(" ") + vmonth)) +
                                        opt(insert(" ") + vyear) + vpreserve_order()) |
                     // Year-first dates carry no order: the driver offers the month and day first.
                     vblock("date", vmonth + insert(" ") + vday + insert(" ") + vyear) |
                     vblock("date", vyear);
    return dates;
}

// "3/4" three quarters, "1/2" one half, "5/8" five eighths, "7/1" seven over one, and mixed "2 1/2" two and
// a half: numerators, whole parts and denominators up to 999 (a larger table costs far more build time).
ClassRule fraction() {
    std::vector<Row> numbers, singular, plural;
    for (int n = 0; n <= 999; ++n) numbers.push_back({std::to_string(n), en::number_to_words(n)});
    for (int d = 1; d <= 999; ++d) {
        // The rule's own readings of 1/d and 2/d, less their numerator.
        singular.push_back({std::to_string(d), en::fraction::parse("1/" + std::to_string(d))->substr(4)});
        plural.push_back({std::to_string(d), en::fraction::parse("2/" + std::to_string(d))->substr(4)});
    }
    const Fst number = string_map(numbers);
    const Fst slash = remove(accept("/")) + sep();
    const Fst more = compose(diff(input_of(number), accept("1")), number);
    const Fst simple = (field("numerator", cross("1", "one")) + slash + field("denominator", string_map(singular))) |
                       (field("numerator", more) + slash + field("denominator", string_map(plural)));
    const Fst half = field("numerator", cross("1", "a")) + slash + field("denominator", cross("2", "half"));
    const Fst mixed = field("integer_part", number) + remove(accept(" ")) + sep() + (weight(half, -0.5f) | simple);
    ClassRule rule;
    rule.classify = weight(block("fraction", simple | mixed), kClassCost);
    rule.verbalize = vblock("fraction", opt(vfield("integer_part", copy_value()) + insert(" and ")) + vfield("numerator", copy_value()) +
                                            insert(" ") + vfield("denominator", copy_value()));
    return rule;
}

// "5 km" five kilometers, "1 kg" one kilogram, "-5 °C" minus five degrees Celsius, "2.5 kg" two point five
// kilograms, "10x20 m2" ten by twenty square meters: as the measure rule reads them, with its unit table and
// its boundary (a one-letter unit only after a blank). "5 in" stays a number and a word: "in" is far more often
// the preposition.
ClassRule measure() {
    const Fst& number = cardinal_words();
    const Fst written = input_of(ungroup(accept(","), 12));
    std::vector<std::string_view> keys;
    for (const auto& [key, info] : en::measure::units()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    std::vector<Row> singular, plural, not_seconds;
    for (const std::string_view key : keys) {
        const en::measure::UnitInfo& unit = en::measure::units().at(key);
        std::vector<std::string> forms{" " + std::string(key)};
        const bool letter = key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z'));
        if (!letter) forms.emplace_back(key);
        if (key == "in") forms = {std::string(key)};
        for (const std::string& w : forms) {
            singular.push_back({w, std::string(unit.singular)});
            plural.push_back({w, std::string(unit.plural)});
            if (key != "s") not_seconds.push_back({w, std::string(unit.plural)});
        }
    }
    const Fst units = sep() + field("units", string_map(plural));
    // The number's words are the largest part: they stand once, the unit after them chosen by what they read.
    const Fst point = remove(accept(".")) + sep() + field("fractional_part", compose(digit_string(1, 40), spelled()));
    // "1990 s" is a decade, not seconds.
    const Fst decade = range(U'1', U'9') + digit() + digit() + accept("0");
    const Fst whole = compose(diff(written, accept("1") | decade), compose(ungroup(accept(","), 12), number)) | cross("0", "zero");
    const Fst amounts = (field("integer", whole) + opt(point) + units) |
                        (field("integer", cross("1", "one")) + ((sep() + field("units", string_map(singular))) | (point + units))) |
                        (field("integer", compose(decade, number)) + ((sep() + field("units", string_map(not_seconds))) | (point + units))) |
                        (field("integer", insert("zero")) + point + units);
    const Fst side = compose(range(U'1', U'9') + digit_string(0, 3), number) | cross("0", "zero");
    std::vector<Row> areas;
    for (const char* const area : {"m2", "m²", "km2", "km²", "cm2", "cm²", "mm2", "mm²", "ft2", "m3", "m³", "km3", "km³"}) {
        // The rule's own reading of a one by one area gives the words of each form.
        const auto reading = en::measure::parse(std::string("1x1 ") + area);
        areas.push_back({std::string(" ") + area, reading->substr(std::string("one by one ").size())});
    }
    const Fst dimension = field("integer", side + cross(chars("xX"), accept(" by ")) + side) + sep() + field("units", string_map(areas));
    const Fst negative = field("negative", cross("-", "true")) + sep();
    ClassRule rule;
    rule.classify = weight(block("measure", ((opt(negative) + amounts) | dimension) + sep() + preserve_order()), kClassCost);
    rule.verbalize = vblock("measure", opt(vfield("negative", cross("true", "minus "))) + vfield("integer", copy_value()) +
                                           opt(insert(" point ") + vfield("fractional_part", copy_value())) + insert(" ") +
                                           vfield("units", copy_value()) + vpreserve_order());
    return rule;
}

// "(555) 123-4567" five five five, one two three, four five six seven; "+1 555 123 4567" plus one, five five
// five, ...: seven digits or more in groups, as the telephone rule reads them. A blank, a bracket or a hyphen
// must be among the separators ("3.1415926" stays a decimal). Two groups are a number only as "555-1234"
// ("1990-2000" is a range). Blanks separate groups only after "+", after the bracketed group and in "555 123
// 4567": elsewhere they end the number, so that the numbers written after it stay numbers.
ClassRule telephone() {
    const Fst separator = chars(" -.");
    const Fst joint = chars("-.");
    const Fst group = digit_string(1, 15);
    const Fst bracketed = accept("(") + group + accept(")");
    // Two units or more; a blank, hyphen or point between two groups, none needed after brackets.
    const Fst item = (group + plus(separator)) | (bracketed + star(separator));
    const Fst any = star(digit() | chars(" -.()+"));
    const Fst joined = group + plus(joint + group);
    const Fst shapes = (accept("+") + opt(accept(" ")) + plus(item) + (group | bracketed)) |
                       (bracketed + opt(accept(" ")) + joined) |
                       compose(group + joint + joined, any + accept("-") + any) |
                       (digit_string(3, 3) + accept("-") + digit_string(4, 4)) |
                       (digit_string(3, 3) + accept(" ") + digit_string(3, 3) + accept(" ") + digit_string(4, 4));
    const Fst seven_digits = repeat(star(chars(" -.()+")) + digit(), 7, 7) + any;
    const Fst not_only_points = any + chars(" -()") + any;
    const Fst written = optimize(compose(compose(shapes, seven_digits), not_only_points));
    const Fst words = spell_digits(digit_words(), " ");
    const Fst marks = plus(chars(" -.()"));
    const Fst groups = words + star(cross(marks, accept(", ")) + words) + remove(opt(accept(")")));
    const Fst country = remove(accept("+") + opt(accept(" "))) + field("country_code", insert("plus ") + words) + remove(marks) + sep();
    const Fst reading = (country + field("number_part", groups)) | field("number_part", remove(opt(accept("("))) + groups);
    ClassRule rule;
    // Above the other classes: a form both read (an ISO date) is theirs, as the rules try telephone numbers late.
    rule.classify = weight(block("telephone", compose(written, reading)), kClassCost + 0.1f);
    rule.verbalize = vblock("telephone", opt(vfield("country_code", copy_value()) + insert(", ")) + vfield("number_part", copy_value()));
    return rule;
}

// Electronic addresses as the electronic rule reads them: e-mail addresses, URLs with a protocol, "www."
// addresses, bare domains and IPv4 addresses, written in lower case. A label that is a file extension of its
// word sets, or that its word list could split into words, is left to the plain words.
namespace web {

const Fst& lower() {
    static const Fst l = range(U'a', U'z');
    return l;
}

Fst word_set(const en::electronic::WordSet& set) {
    std::vector<std::string> sorted(set.begin(), set.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<Row> rows;
    for (const std::string& w : sorted) rows.push_back({w, w});
    return input_of(string_map(rows));
}

// One run of letters: the members of the sets as the rule gives them, any other word as `last` and `address`
// say (capitals only for the top label of an address).
Fst word(bool address, bool last) {
    std::vector<std::string> members{"jpg"};
    for (const auto* set : {&en::electronic::protocol_upper(), &en::electronic::gtld(), &en::electronic::cctld(), &en::electronic::brand()})
        members.insert(members.end(), set->begin(), set->end());
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    std::vector<Row> rows, upper;
    for (const std::string& m : members) {
        if (en::electronic::ext_upper().count(m)) continue;
        rows.push_back({m, en::electronic::case_word(m, address, last)});
    }
    for (char c = 'a'; c <= 'z'; ++c) upper.push_back({std::string(1, c), std::string(1, static_cast<char>(c - 'a' + 'A'))});
    const Fst known = input_of(string_map(rows));
    const Fst split = word_set(en::electronic::words()) + plus(word_set(en::electronic::words()));
    const Fst other = diff(plus(lower()), known | word_set(en::electronic::ext_upper()) | split);
    return optimize(string_map(rows) | (address && last ? compose(other, star(string_map(upper))) : other));
}

// A label between dots: a word, or letters, digits and the marks "-", "_", "&", "+", "~" read one by one.
Fst build_label(bool address, bool last) {
    std::vector<Row> rows;
    for (char c = '0'; c <= '9'; ++c) rows.push_back({std::string(1, c), std::string(en::electronic::digit_word(c))});
    for (const auto& [mark, spoken] : std::vector<std::pair<const char*, const char*>>{{"&", "ampersand"}, {"+", "plus"}, {"-", "dash"}, {"_", "underscore"}, {"~", "tilde"}})
        rows.push_back({mark, spoken});
    const Fst blank = insert(" ");
    const Fst piece = string_map(rows);
    const Fst pieces = piece + star(blank + piece);
    const Fst w = word(address, false);
    const Fst mixed = opt(w + blank) + pieces + star(blank + w + blank + pieces) + opt(blank + w);
    return optimize(word(address, last) | mixed);
}

const Fst& label(bool address, bool last) {
    static const Fst labels[2][2] = {{build_label(false, false), build_label(false, true)}, {build_label(true, false), build_label(true, true)}};
    return labels[address][last];
}

// What follows a protocol, or a "www." address whole: labels read without a top label, ".", "/" and ":" as words.
Fst remainder(bool address) {
    const Fst blank = insert(" ");
    const Fst mark = cross(".", "dot") | cross("/", "slash") | cross(":", "colon");
    const Fst marks = mark + star(blank + mark);
    const Fst l = label(address, false);
    return optimize((l + star(blank + marks + blank + l) + opt(blank + marks)) | (marks + star(blank + l + blank + marks) + opt(blank + l)));
}

// A domain's labels joined by " dot ", the last one read as a top label.
Fst domain(bool address) {
    const Fst dot = cross(".", " dot ");
    return star(label(address, false) + dot) + label(address, true);
}

}  // namespace web

ClassRule electronic() {
    using namespace web;
    const Fst dot = cross(".", " dot ");
    const Fst email = field("username", label(true, false) + star(dot + label(true, false))) + remove(accept("@")) + sep() + field("domain", domain(true));
    std::vector<Row> protocols;
    for (const char* p : {"https", "http", "ftp", "file"}) {
        const std::string spoken = *en::electronic::parse(std::string(p) + ":a");
        protocols.push_back({p, spoken.substr(0, spoken.find(' '))});
    }
    const Fst url = field("protocol", string_map(protocols)) + sep() + field("domain", compose(accept(":") + star(any_char()), remainder(true)));
    const Fst www = field("domain", compose(accept("www.") + star(any_char()), remainder(true)));
    // A bare domain: two labels or more, a top label of two to four letters, a letter before it.
    const Fst octet = compose(digit_string(1, 3), spelled());
    const Fst ipv4 = field("domain", octet + dot + octet + dot + octet + dot + octet);
    const Fst no_letter = plus(digit() | chars("-_&+~"));
    const Fst with_letter = star(any_except(".")) + lower() + star(any_except("."));
    const Fst inner = label(false, false);
    const Fst top = compose(repeat(lower(), 2, 4), label(false, true));
    const Fst host = star(compose(no_letter, inner) + dot) + compose(with_letter, inner) + star(dot + inner) + dot + top;
    const Fst path = cross("/", " slash ") + compose(plus(any_char()), remainder(false));
    const Fst bare = field("domain", compose(diff(plus(any_char()), accept("www.") + star(any_char())), host + opt(path)));
    // The rule reads nothing that begins or ends with a mark (but a closing "/").
    const Fst alnum = lower() | digit();
    const Fst ends = alnum | (alnum + star(any_char()) + (alnum | accept("/")));
    ClassRule rule;
    rule.classify = weight(block("electronic", compose(ends, email | url | www | ipv4 | bare)), kClassCost);
    rule.verbalize = vblock("electronic", opt(vfield("username", copy_value()) + insert(" at ")) +
                                              opt(vfield("protocol", copy_value()) + insert(" ")) + vfield("domain", copy_value()));
    return rule;
}

}  // namespace

Language english(const std::filesystem::path&) {
    const Dates dates = date();
    std::vector<ClassRule> rules{cardinal(), ordinal(), decimal(), money(), time_of_day(), dates.rule, fraction(), measure(), telephone(), electronic()};
    for (auto& rule : rules) rule.classify = optimize(rule.classify);
    // The word before is read as it would be alone, a little cheaper for choosing the date without its own "the".
    const Fst the = weight(name_token(accept("the") | accept("The")), -kMarkedCost) + phrase_gap();
    const std::vector<Fst> phrases{the + spaced_form(optimize(dates.after_the))};
    return {"en", spaced_classifier(rules, phrases), verbalizer(rules), close_up_punctuation(".,;:!?)]}\"'")};
}

}  // namespace textnorm::grammar
