// Hindi numbers in the Indian scale: "सौ", "हज़ार", "लाख", "करोड़" (above 99 crore the count of crores read
// the same way); ASCII or Devanagari digits, plain or grouped the Indian (1,50,000) or Western way
// (150,000); decimals with "." read "दशमलव" and the digits one by one.
#include "textnorm/grammars/common/Languages.h"

#include <map>

namespace textnorm::grammar {

namespace {

std::string group_words(const std::map<int, std::string>& w, const Group& g) {
    const std::string space = g.leading ? "" : " ";
    const auto hundreds = [&](int v) {
        std::string s;
        if (v >= 100) s = w.at(v / 100) + " सौ";
        if (v % 100) s += (s.empty() ? "" : " ") + w.at(v % 100);
        return s;
    };
    switch (g.position) {
        case 0: return g.value ? space + hundreds(g.value) : "";
        case 1: return g.value ? space + w.at(g.value) + " हज़ार" : "";
        case 2: return g.value ? space + w.at(g.value) + " लाख" : "";
        case 3:
            if (g.value == 0) return g.next_above_nonzero ? space + "करोड़" : "";
            return space + hundreds(g.value) + " करोड़";
        default: return g.value ? space + w.at(g.value) + " हज़ार" : "";
    }
}

// 0 to 99999 as the cardinal reads them.
std::string cardinal_words(const std::map<int, std::string>& w, int v) {
    if (v == 0) return "शून्य";
    std::string s;
    const auto add = [&](const std::string& part) { s += (s.empty() ? "" : " ") + part; };
    if (v >= 1000) add(w.at(v / 1000) + " हज़ार");
    if (v % 1000 >= 100) add(w.at(v % 1000 / 100) + " सौ");
    if (v % 100) add(w.at(v % 100));
    return s;
}

// "5वीं" पाँचवीं: the suffix's gender and number kept; 1 to 4 and 6 have words of their own.
ClassRule ordinal(const Fst& small) {
    const std::map<int, std::string> own = {{1, "पहल"}, {2, "दूसर"}, {3, "तीसर"}, {4, "चौथ"}, {6, "छठ"}};
    const std::map<int, std::string> own_suffix = {{1, "ल"}, {2, "र"}, {3, "र"}, {4, "थ"}, {6, "ठ"}};
    std::vector<Row> rows;
    for (const auto& [n, word] : own)
        for (const char* ending : {"ा", "ी", "े"}) rows.push_back({std::to_string(n) + own_suffix.at(n) + ending, word + ending});
    const Fst suffix = string_map({{"वाँ", "वाँ"}, {"वां", "वां"}, {"वीं", "वीं"}, {"वें", "वें"}});
    const Fst others = compose(diff(range(U'1', U'9') + digit_string(0, 2), chars("12346")), small) + suffix;
    ClassRule rule;
    rule.classify = optimize(weight(block("ordinal", field("integer", string_map(rows) | others)), kClassCost));
    rule.verbalize = vblock("ordinal", vfield("integer", copy_value()));
    return rule;
}

// "1/2" आधा, "3/4" तीन चौथाई, "2/3" दो तिहाई, the others "N बटा D".
ClassRule hindi_fraction(const std::map<int, std::string>& w) {
    std::vector<Row> numerators, denominators;
    for (int n = 1; n <= 99; ++n) numerators.push_back({std::to_string(n), w.at(n)});
    for (int d = 2; d <= 99; ++d)
        denominators.push_back({std::to_string(d), d == 4 ? " चौथाई" : d == 3 ? " तिहाई" : " बटा " + w.at(d)});
    const Fst reading = string_map(numerators) + remove(accept("/")) + string_map(denominators);
    ClassRule rule;
    rule.classify = optimize(weight(block("fraction", field("numerator", reading | weight(cross("1/2", "आधा"), -0.5f))), kClassCost));
    rule.verbalize = vblock("fraction", vfield("numerator", copy_value()));
    return rule;
}

// "15 अगस्त 1947", "15/08/1947", "15-08-1947" and "15.08.1947" (day first), "1947-08-15", and the day and
// month alone with two digits each, "06-05" (छह मई); years 1100 to 1999 in hundreds.
ClassRule date(const std::map<int, std::string>& w, const Fst& small, const Fst& ascii_digit) {
    const char* const kMonths[] = {"जनवरी", "फ़रवरी", "मार्च", "अप्रैल", "मई", "जून", "जुलाई", "अगस्त", "सितंबर", "अक्टूबर", "नवंबर", "दिसंबर"};
    std::vector<Row> named, slashed, iso, hundreds, day_month;
    for (int y = 1100; y <= 1999; ++y) hundreds.push_back({std::to_string(y), w.at(y / 100) + " सौ" + (y % 100 ? " " + w.at(y % 100) : "")});
    // The hundreds reading is cheaper where it applies; other years read as cardinals.
    const Fst years = optimize(weight(string_map(hundreds), -0.5f) | compose(range(U'1', U'9') + digit_string(0, 3), small));
    for (int m = 1; m <= 12; ++m) {
        const std::string month = quoted_field("month", kMonths[m - 1]);
        for (int d = 1; d <= days_in_month(m); ++d) {
            const std::string both = quoted_field("day", w.at(d)) + " " + month;
            named.push_back({std::to_string(d) + " " + kMonths[m - 1], both});
            for (const char* mark : {"/", "-", "."})
                for (const std::string& day : {two_digits(d), std::to_string(d)})
                    for (const std::string& mm : {two_digits(m), std::to_string(m)}) slashed.push_back({day + mark + mm + mark, both});
            iso.push_back({two_digits(m) + "-" + two_digits(d), both});
            day_month.push_back({two_digits(d) + "-" + two_digits(m), both});
        }
    }
    const Fst year = field("year", years);
    const Fst four_digit_year = field("year", compose(range(U'1', U'9') + digit_string(3, 3), years));
    const Fst end = sep() + preserve_order();
    // Devanagari digits as ASCII ones, for the forms written in digits only.
    const Fst to_ascii = star(ascii_digit | chars("/-."));
    const Fst numeric = (string_map(slashed) + sep() + four_digit_year + end) | (four_digit_year + remove(accept("-")) + sep() + string_map(iso)) |
                        (string_map(day_month) + end);
    const Fst forms = (string_map(named) + opt(remove(accept(" ")) + sep() + year) + end) | compose(to_ascii, numeric);
    ClassRule rule;
    rule.classify = weight(block("date", forms), kClassCost);
    // The ISO form writes the year first and keeps no order: the driver offers it again day first.
    rule.verbalize = vblock("date", vfield("day", copy_value()) + insert(" ") + vfield("month", copy_value()) +
                                        opt(insert(" ") + vfield("year", copy_value())) + opt(vpreserve_order()));
    return rule;
}

// "10:30" दस बजकर तीस मिनट, "10:00" दस बजे, "10:30 बजे" as "10:30".
ClassRule time_of_day(const std::map<int, std::string>& w) {
    std::vector<Row> hours, minutes;
    for (int h = 0; h <= 23; ++h) {
        hours.push_back({std::to_string(h), cardinal_words(w, h)});
        if (h < 10) hours.push_back({two_digits(h), cardinal_words(w, h)});
    }
    for (int m = 1; m <= 59; ++m) minutes.push_back({two_digits(m), cardinal_words(w, m)});
    const Fst hour = field("hours", string_map(hours)) + remove(accept(":"));
    // "10:30 बजे" reads its "बजे" once.
    const Fst baje = remove(opt(accept(" बजे")));
    ClassRule rule;
    rule.classify = optimize(weight(block("time", ((hour + sep() + field("minutes", string_map(minutes))) | (hour + remove(accept("00")))) + baje),
                                    kClassCost));
    rule.verbalize = vblock("time", vfield("hours", copy_value()) +
                                        ((insert(" बजकर ") + vfield("minutes", copy_value()) + insert(" मिनट")) | insert(" बजे")));
    return rule;
}

// "₹500" पाँच सौ रुपये, "₹1" एक रुपया, "₹5.50" पाँच रुपये पचास पैसे, "$10" दस डॉलर, "£1800" एक हज़ार आठ सौ
// पाउंड, "€5.50" पाँच यूरो पचास सेंट, the sign or code before the amount or after it ("500 रु."); amounts
// below one lakh.
ClassRule money(const std::map<int, std::string>& w, const Fst& amount) {
    struct Currency {
        std::vector<const char*> signs;
        const char* major;
        const char* minor;
    };
    const Currency currencies[] = {{{"₹", "रु.", "Rs.", "Rs", "INR"}, "रुपये", "पैसे"}, {{"$", "USD", "US$"}, "डॉलर", "सेंट"},
                                   {{"€", "EUR"}, "यूरो", "सेंट"},      {{"£", "GBP"}, "पाउंड", "पेंस"},
                                   {{"¥", "JPY"}, "येन", "सेन"},        {{"CNY"}, "युआन", "फेन"},
                                   {{"₩", "KRW"}, "वॉन", "जिओन"},       {{"₽", "RUB"}, "रूबल", "कोपेक"},
                                   {{"AED"}, "दिरहम", "फिल्स"},         {{"CHF"}, "फ़्रैंक", "रैपेन"}};
    std::vector<Row> cents, signs;
    for (int p = 1; p <= 99; ++p) cents.push_back({"." + two_digits(p), " " + quoted_field("fractional_part", w.at(p))});
    cents.push_back({".00", ""});
    for (const Currency& c : currencies)
        for (const char* sign : c.signs)
            signs.push_back({sign, quoted_field("currency_maj", c.major) + " " + quoted_field("currency_min", c.minor)});
    const Fst gap = remove(opt(accept(" ")));
    // The amount's words stand once on each side of the sign: most of this grammar is theirs.
    const Fst whole = field("integer_part", amount) + opt(string_map(cents));
    const Fst sign = string_map(signs);
    ClassRule rule;
    rule.classify = weight(block("money", (sign + gap + sep() + whole) | (whole + gap + sep() + sign)), kClassCost);
    // "एक रुपया", "दो रुपये"; the other currencies' names do not change after one.
    const Fst major = (vfield("integer_part", accept("एक")) + insert(" ") + vfield("currency_maj", cross("रुपये", "रुपया") | diff(copy_value(), accept("रुपये")))) |
                      (vfield("integer_part", diff(copy_value(), accept("एक"))) + insert(" ") + vfield("currency_maj", copy_value()));
    const Fst minor = insert(" ") + vfield("fractional_part", copy_value()) + insert(" ") + vfield("currency_min", copy_value());
    // The fields in this order only: the driver offers the others.
    rule.verbalize = vblock("money", major + (minor | vfield("currency_min", remove(copy_value()))));
    return rule;
}

// "5 km" पाँच किलोमीटर, "25%" पच्चीस प्रतिशत, "30 °C" तीस डिग्री सेल्सियस, "50 m²" पचास वर्ग मीटर, "2 m³" दो
// घन मीटर; amounts below one lakh.
ClassRule measure(const Fst& amount) {
    const std::vector<Row> units{{"km", "किलोमीटर"},       {"किमी", "किलोमीटर"},      {"m", "मीटर"},
                                 {"मी", "मीटर"},           {"cm", "सेंटीमीटर"},       {"mm", "मिलीमीटर"},
                                 {"kg", "किलोग्राम"},       {"किग्रा", "किलोग्राम"},    {"g", "ग्राम"},
                                 {"mg", "मिलीग्राम"},       {"l", "लीटर"},             {"ml", "मिलीलीटर"},
                                 {"%", "प्रतिशत"},          {"°C", "डिग्री सेल्सियस"},  {"km/h", "किलोमीटर प्रति घंटा"},
                                 {"m²", "वर्ग मीटर"},       {"m2", "वर्ग मीटर"},        {"km²", "वर्ग किलोमीटर"},
                                 {"km2", "वर्ग किलोमीटर"},  {"cm²", "वर्ग सेंटीमीटर"},  {"m³", "घन मीटर"},
                                 {"m3", "घन मीटर"},         {"cm³", "घन सेंटीमीटर"}};
    const Fst negative = field("negative", cross(chars("-\u2212"), accept("true"))) + sep();
    ClassRule rule;
    rule.classify = weight(block("measure", opt(negative) + field("integer", amount) + remove(opt(accept(" "))) + sep() +
                                                field("units", string_map(units))),
                           kClassCost);
    rule.verbalize = vblock("measure", opt(vfield("negative", cross("true", "ऋण "))) + vfield("integer", copy_value()) + insert(" ") +
                                           vfield("units", copy_value()));
    return rule;
}

}  // namespace

Language hindi(const std::filesystem::path& sources) {
    std::map<int, std::string> w;
    for (const Row& row : read_tsv(sources / "hi" / "numbers.tsv")) w[std::stoi(row.input)] = row.output;
    const Fst integer = read_number({3, 2, 2, 3, 2}, [&](const Group& g) { return group_words(w, g); }, std::string("शून्य"));
    std::vector<std::string> digit_words{"शून्य"};
    for (int i = 1; i <= 9; ++i) digit_words.push_back(w.at(i));
    const Fst digits = spell_digits(digit_words, " ");
    std::vector<Row> devanagari;
    const char* const kDigits[] = {"०", "१", "२", "३", "४", "५", "६", "७", "८", "९"};
    for (int i = 0; i < 10; ++i) devanagari.push_back({kDigits[i], std::to_string(i)}), devanagari.push_back({std::to_string(i), std::to_string(i)});
    const Fst ascii_digit = string_map(devanagari);
    const Fst to_ascii = star(ascii_digit | cross(",", ","));
    const Fst d = digit();
    const Fst lead = range(U'1', U'9') + repeat(d, 0, 1);
    Fst indian = nothing();
    for (int pairs = 1; pairs <= 4; ++pairs) {
        Fst g = lead;
        for (int i = 1; i < pairs; ++i) g = g + remove(accept(",")) + d + d;
        indian = indian | (g + remove(accept(",")) + d + d + d);
    }
    // The ASCII reader is optimised before the Devanagari digits join it: it is several times smaller.
    const Fst ascii = optimize(compose(optimize(ungroup(accept(","), 12) | indian), integer));
    // Optimised once here: both rules below hold it, and optimising it inside them costs far more.
    const Fst written = optimize(compose(to_ascii, ascii) | cross("0", "शून्य") | cross("०", "शून्य"));
    const Fst long_digits = compose(compose(to_ascii, digit_string(13, 40)), digits);
    const Fst fraction = compose(compose(to_ascii, digit_string(1, 40)), digits);
    // Money and measures read amounts below one lakh: each copy of the full reader is large.
    const Fst small = optimize(compose(ungroup(accept(","), 5), read_number({3, 2}, [&](const Group& g) { return group_words(w, g); }, std::nullopt)));
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, "ऋण", " "),
        decimal_rule(written, fraction, ".", "ऋण", "दशमलव", " "),
        ordinal(small),
        hindi_fraction(w),
        date(w, small, ascii_digit),
        time_of_day(w),
        money(w, small),
        measure(small),
        telephone_rule(compose(range(U'1', U'9') + digit_string(0, 2), small), digits, "प्लस", false),
        electronic_rule({"एट द रेट", "डॉट", "कोलन", "स्लैश", "डैश", "अंडरस्कोर", "डब्ल्यू डब्ल्यू डब्ल्यू", digit_words}),
    };
    return {"hi", spaced_classifier(rules), verbalizer(rules), close_up_punctuation(".,;:!?)]}\"'।॥")};
}

}  // namespace textnorm::grammar
