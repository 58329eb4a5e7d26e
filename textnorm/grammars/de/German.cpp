// German numbers: below one million one word ("zweihundertvierunddreißigtausend"), "eins" alone and at
// the end, "eine Million", "zwei Millionen"; grouping with "."; decimals with "," read digit by digit.
// Ordinals ("3." before a word) and the day of a date take their ending from the word before them: "am
// dritten", "der dritte", else "dritter".
#include "textnorm/grammars/common/Languages.h"

namespace textnorm::grammar {

namespace {

const char* const kUnits[] = {"",         "ein",      "zwei",     "drei",     "vier",
                              "fünf",     "sechs",    "sieben",   "acht",     "neun",
                              "zehn",     "elf",      "zwölf",    "dreizehn", "vierzehn",
                              "fünfzehn", "sechzehn", "siebzehn", "achtzehn", "neunzehn"};
const char* const kTens[] = {"", "", "zwanzig", "dreißig", "vierzig", "fünfzig", "sechzig", "siebzig", "achtzig", "neunzig"};

// 1 to 999 as the first part of a compound ("ein" for 1: "eintausend").
std::string stem(int v) {
    std::string s;
    if (v >= 100) s += std::string(kUnits[v / 100]) + "hundert";
    const int r = v % 100;
    if (r > 0 && r < 20) {
        s += kUnits[r];
    } else if (r >= 20) {
        if (r % 10) s += std::string(kUnits[r % 10]) + "und";
        s += kTens[r / 10];
    }
    return s;
}

// 1 to 999 standing last: "eins" for a final 1 ("einhunderteins").
std::string last(int v) { return v % 100 == 1 ? stem(v) + "s" : stem(v); }

// 0 to 9999 as the cardinal reads them.
std::string cardinal(int v) {
    if (v == 0) return "null";
    return (v >= 1000 ? stem(v / 1000) + "tausend" : "") + (v % 1000 ? last(v % 1000) : "");
}

// The ordinal of 1 to 999 without its ending: "erst", "dritt", "siebt", "acht", "zwanzigst", "hundertst",
// "einhunderterst".
std::string ordinal_stem(int v) {
    if (v == 100) return "hundertst";
    const int r = v % 100;
    const std::string base = v >= 100 ? stem(v - r) : "";
    if (r == 0) return base + "st";
    if (r >= 20) return stem(v) + "st";
    switch (r) {
        case 1: return base + "erst";
        case 3: return base + "dritt";
        case 7: return base + "siebt";
        case 8: return base + "acht";
        default: return base + kUnits[r] + "t";
    }
}

std::string group_words(const Group& g) {
    if (g.value == 0) return "";
    const std::string space = g.leading ? "" : " ";
    switch (g.position) {
        case 0: return (g.next_above_nonzero ? "" : space) + last(g.value);
        case 1: return space + stem(g.value) + "tausend";
        case 2: return space + (g.value == 1 ? "eine Million" : last(g.value) + " Millionen");
        default: return space + (g.value == 1 ? "eine Milliarde" : last(g.value) + " Milliarden");
    }
}

// The ordinal endings and the words that call for them; "er" is the ending after any other word.
struct Ending {
    const char* ending;
    std::vector<const char*> before;
};
const Ending kEndings[] = {{"en", {"am", "vom", "zum", "beim", "im", "dem", "den"}}, {"e", {"der", "die", "das"}}, {"er", {}}};

// The words of an ending as written, lower case or capitalised.
Fst words_before(const Ending& e) {
    std::vector<Row> rows;
    for (const char* w : e.before) {
        std::string capital = w;
        capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
        rows.push_back({w, w});
        rows.push_back({capital, capital});
    }
    return string_map(rows);
}

const char* const kMonths[] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                               "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

// The names of each month as written: the name and its abbreviations.
std::vector<std::string> month_spellings(int m) {
    static const std::vector<std::vector<std::string>> kAbbreviations = {
        {"Jan."}, {"Feb."}, {"Mär.", "Mrz."}, {"Apr."}, {}, {"Jun."}, {"Jul."}, {"Aug."}, {"Sep.", "Sept."}, {"Okt."}, {"Nov."}, {"Dez."}};
    std::vector<std::string> out{kMonths[m - 1]};
    for (const auto& a : kAbbreviations[m - 1]) out.push_back(a);
    return out;
}

// "N." before a word, 0 to 999 ("0." nullter).
Fst ordinal_block(const std::string& ending) {
    std::vector<Row> rows{{"0.", "nullt" + ending}};
    for (int v = 1; v <= 999; ++v) rows.push_back({std::to_string(v) + ".", ordinal_stem(v) + ending});
    return block("ordinal", field("integer", string_map(rows)));
}

// "3. Mai 2024", "3. Mai", "Mai 2024", "03.05.2024", "3.5.2024", "03-05-2024", "2024-05-03", and where
// `yearless` "03.05."
// ("am 3.5."; alone, "3.5." is as likely a version); the day an ordinal with `ending`, the year read by `years`.
Fst date_block(const std::string& ending, const Fst& years, bool yearless) {
    std::vector<Row> named, months, dotted, dashed, iso;
    for (int m = 1; m <= 12; ++m) {
        const std::string month = quoted_field("month", kMonths[m - 1]);
        for (const std::string& name : month_spellings(m)) months.push_back({name, month});
        for (int d = 1; d <= days_in_month(m); ++d) {
            const std::string both = quoted_field("day", ordinal_stem(d) + ending) + " " + month;
            for (const std::string& name : month_spellings(m)) named.push_back({std::to_string(d) + ". " + name, both});
            for (const std::string& day : {two_digits(d), std::to_string(d)})
                for (const std::string& mm : {two_digits(m), std::to_string(m)}) {
                    dotted.push_back({day + "." + mm + ".", both});
                    dashed.push_back({day + "-" + mm + "-", both});
                }
            iso.push_back({two_digits(m) + "-" + two_digits(d), both});
        }
    }
    const Fst end = sep() + preserve_order();
    const Fst four_digit_year = field("year", compose(range(U'1', U'9') + digit_string(3, 3), years));
    const Fst forms = ((string_map(named) | string_map(months)) + remove(accept(" ")) + sep() + field("year", years) + end) |
                      (string_map(named) + end) | ((string_map(dotted) | string_map(dashed)) + sep() + four_digit_year + end) |
                      (yearless ? string_map(dotted) + end : nothing()) |
                      (four_digit_year + remove(accept("-")) + sep() + string_map(iso));
    return optimize(weight(block("date", forms), kClassCost));
}

ClassRule ordinal_rule() {
    ClassRule rule;
    // Read only inside the phrases of the classifier, which see the words around the number.
    rule.classify = nothing();
    rule.verbalize = vblock("ordinal", vfield("integer", copy_value()));
    return rule;
}

ClassRule date_rule(const Fst& block) {
    ClassRule rule;
    rule.classify = block;
    // The ISO form writes the year first and keeps no order: the driver offers it again day first.
    rule.verbalize = vblock("date", opt(vfield("day", copy_value()) + insert(" ")) + vfield("month", copy_value()) +
                                        opt(insert(" ") + vfield("year", copy_value())) + opt(vpreserve_order()));
    return rule;
}

// "10:30", "10:30 Uhr", "10.30 Uhr", "10.30 h": zehn Uhr dreißig; minute 0 zehn Uhr; "10 Uhr"; hour 1 ein Uhr.
ClassRule time_of_day() {
    std::vector<Row> hours, minutes;
    for (int h = 0; h <= 23; ++h) {
        const std::string hour = h == 1 ? "ein" : cardinal(h);
        hours.push_back({std::to_string(h), hour});
        if (h < 10) hours.push_back({two_digits(h), hour});
    }
    for (int m = 1; m <= 59; ++m) minutes.push_back({two_digits(m), " " + quoted_field("minutes", cardinal(m))});
    minutes.push_back({"00", ""});
    const Fst uhr = remove(opt(accept(" ")) + (accept("Uhr") | accept("h")));
    const Fst clock = field("hours", string_map(hours)) + remove(accept(":")) + string_map(minutes) + opt(uhr);
    const Fst dotted = field("hours", string_map(hours)) + remove(accept(".")) + string_map(minutes) + uhr;
    // "1 Uhr" ein Uhr, "10 Uhr" zehn Uhr: the hour alone before "Uhr".
    const Fst hour_only = field("hours", string_map(hours)) + remove(accept(" Uhr"));
    ClassRule rule;
    rule.classify = optimize(weight(block("time", (clock | dotted | hour_only) + sep() + preserve_order()), kClassCost));
    rule.verbalize = vblock("time", vfield("hours", copy_value()) + insert(" Uhr") + opt(insert(" ") + vfield("minutes", copy_value())) +
                                        vpreserve_order());
    return rule;
}

// The scale words after a number, to their singular (after 1) or plural: "1 Million" eine Million, "3 Mrd."
// drei Milliarden, "2,5 Mio." zwei Komma fünf Millionen.
struct Scales {
    Fst one;
    Fst many;
};
Scales scale_words() {
    struct Scale {
        const char* singular;
        const char* plural;
        const char* abbreviation;
    };
    const Scale scales[] = {{"Million", "Millionen", "Mio."}, {"Milliarde", "Milliarden", "Mrd."}, {"Billion", "Billionen", nullptr}};
    std::vector<Row> one, many;
    for (const Scale& sc : scales) {
        for (const std::string& form : {std::string(sc.singular), std::string(sc.plural)}) {
            std::string lower = form;
            lower[0] = static_cast<char>(lower[0] - 'A' + 'a');
            for (const std::string& written : {form, lower}) {
                one.push_back({written, sc.singular});
                many.push_back({written, sc.plural});
            }
        }
        if (sc.abbreviation) {
            one.push_back({sc.abbreviation, sc.singular});
            many.push_back({sc.abbreviation, sc.plural});
        }
    }
    const Fst gap = remove(accept(" ")) + sep();
    return {gap + field("quantity", string_map(one)), gap + field("quantity", string_map(many))};
}

// "1 Million" eine Million, "3 Milliarden" drei Milliarden.
ClassRule scaled_cardinal(const Fst& integer_words, const Fst& long_digits) {
    const Fst negative = field("negative", cross(chars("-\u2212"), accept("true"))) + sep();
    const Scales scales = scale_words();
    const Fst whole = (field("integer", weight(integer_words, 0.1f)) + opt(scales.many)) |
                      (field("integer", cross("1", "eine")) + scales.one) | field("integer", long_digits);
    ClassRule rule;
    rule.classify = optimize(weight(block("cardinal", opt(negative) + whole), kClassCost));
    rule.verbalize = vblock("cardinal", opt(vfield("negative", cross("true", "minus "))) + vfield("integer", copy_value()) +
                                            opt(insert(" ") + vfield("quantity", copy_value())));
    return rule;
}

// "3,14" drei Komma eins vier, "2,5 Mio." zwei Komma fünf Millionen.
ClassRule scaled_decimal(const Fst& integer_words, const Fst& fraction_digits) {
    const Fst negative = field("negative", cross(chars("-\u2212"), accept("true"))) + sep();
    ClassRule rule;
    rule.classify = optimize(weight(block("decimal", opt(negative) + field("integer_part", integer_words) + remove(accept(",")) + sep() +
                                                         field("fractional_part", fraction_digits) + opt(scale_words().many)),
                                    kClassCost));
    rule.verbalize = vblock("decimal", opt(vfield("negative", cross("true", "minus "))) + vfield("integer_part", copy_value()) +
                                           insert(" Komma ") + vfield("fractional_part", copy_value()) +
                                           opt(insert(" ") + vfield("quantity", copy_value())));
    return rule;
}

// "5,50 €" fünf Euro fünfzig Cent, "1 €" ein Euro, "0,99 €" neunundneunzig Cent, "$10" zehn Dollar, "3 £"
// drei Pfund; the sign before or after the amount. The sign gives both currency words, and the verbalizer
// reads the minor one only after a minor amount.
ClassRule money(const Fst& written, const Fst& fraction_digits) {
    std::vector<Row> cents;
    for (int c = 1; c <= 99; ++c) cents.push_back({two_digits(c), c == 1 ? "ein" : cardinal(c)});
    const Fst minor = field("fractional_part", string_map(cents));
    const Fst cents_after = remove(opt(accept(",00"))) | (remove(accept(",")) + sep() + minor);
    // "€1 Million" eine Million Euro, "€2,21 Mio." zwei Komma zwei eins Millionen Euro.
    const Scales scales = scale_words();
    const Fst scaled = opt(remove(accept(",")) + sep() + field("fraction_digits", fraction_digits)) + scales.many;
    // "$2,0" zwei Komma null Dollar, "$2,000" zwei Komma null null null Dollar: a fraction that is no cents.
    const Fst decimal = remove(accept(",")) + sep() + field("fraction_digits", compose(digit() | digit_string(3, 40), fraction_digits));
    // The amount's words stand once: most of this grammar is theirs.
    const Fst amount = (field("integer_part", cross("1", "ein")) + cents_after) |
                       (field("integer_part", cross("1", "eine")) + scales.one) |
                       (field("integer_part", weight(written, 0.1f)) + (cents_after | scaled | decimal)) | (remove(accept("0,")) + minor);
    struct Currency {
        std::vector<const char*> signs;
        const char* major;  // the plural, which is the singular too but for the feminine ones
        const char* minor;
    };
    const Currency currencies[] = {{{"€", "EUR"}, "Euro", "Cent"},        {{"$", "USD", "US$"}, "Dollar", "Cent"},
                                   {{"£", "GBP"}, "Pfund", "Pence"},      {{"CHF", "Fr."}, "Franken", "Rappen"},
                                   {{"¥", "JPY"}, "Yen", "Sen"},          {{"CNY"}, "Yuan", "Fen"},
                                   {{"₽", "RUB"}, "Rubel", "Kopeken"},    {{"₩", "KRW"}, "Won", "Chon"},
                                   {{"PLN", "zł"}, "Złoty", "Groszy"},    {{"₹", "INR"}, "Rupien", "Paise"}};
    std::vector<Row> signs;
    for (const Currency& c : currencies)
        for (const char* sign : c.signs)
            signs.push_back({sign, quoted_field("currency_maj", c.major) + " " + quoted_field("currency_min", c.minor)});
    const Fst sign = string_map(signs);
    const Fst gap = remove(opt(accept(" ")));
    ClassRule rule;
    rule.classify = weight(block("money", (sign + gap + sep() + amount) | (amount + gap + sep() + sign)), kClassCost);
    // "eine Rupie", "zwei Rupien"; the other currencies' names do not change after one.
    const Fst feminine = accept("Rupien");
    const Fst masculine = diff(plus(any_except("\"")), feminine);
    const Fst vmajor = (vfield("integer_part", copy_value()) + insert(" ") + vfield("currency_maj", masculine)) |
                       (vfield("integer_part", diff(copy_value(), accept("ein"))) + insert(" ") + vfield("currency_maj", feminine)) |
                       (vfield("integer_part", cross("ein", "eine")) + insert(" ") + vfield("currency_maj", cross("Rupien", "Rupie")));
    const Fst vminor = vfield("fractional_part", copy_value()) + insert(" ") + vfield("currency_min", copy_value());
    const Fst vunread = vfield("currency_min", remove(copy_value()));
    // The fields in this order only: the driver offers the others.
    const Fst vscaled = vfield("integer_part", copy_value()) + opt(insert(" Komma ") + vfield("fraction_digits", copy_value())) +
                        insert(" ") + vfield("quantity", copy_value()) + insert(" ") + vfield("currency_maj", copy_value()) + vunread;
    const Fst vdecimal = vfield("integer_part", copy_value()) + insert(" Komma ") + vfield("fraction_digits", copy_value()) +
                         insert(" ") + vfield("currency_maj", copy_value()) + vunread;
    rule.verbalize = vblock("money", (vmajor + ((insert(" ") + vminor) | vunread)) |
                                         (vfield("currency_maj", remove(copy_value())) + vminor) | vscaled | vdecimal);
    return rule;
}

// "5 km" fünf Kilometer, "1 h" eine Stunde, "2,5 kg" zwei Komma fünf Kilogramm, "-5 °C" minus fünf Grad
// Celsius, "100 km/h" einhundert Kilometer pro Stunde, "50 %" fünfzig Prozent, "20 m²" zwanzig Quadratmeter.
ClassRule measure(const Fst& amount, const Fst& fraction_digits) {
    struct Unit {
        std::vector<const char*> signs;
        const char* singular;
        const char* plural;
        bool feminine;
    };
    const Unit units[] = {{{"km/h"}, "Kilometer pro Stunde", "Kilometer pro Stunde", false},
                          {{"km"}, "Kilometer", "Kilometer", false},
                          {{"m"}, "Meter", "Meter", false},
                          {{"cm"}, "Zentimeter", "Zentimeter", false},
                          {{"mm"}, "Millimeter", "Millimeter", false},
                          {{"kg"}, "Kilogramm", "Kilogramm", false},
                          {{"g"}, "Gramm", "Gramm", false},
                          {{"mg"}, "Milligramm", "Milligramm", false},
                          {{"t"}, "Tonne", "Tonnen", true},
                          {{"l", "L"}, "Liter", "Liter", false},
                          {{"ml", "mL"}, "Milliliter", "Milliliter", false},
                          {{"ha"}, "Hektar", "Hektar", false},
                          {{"m²", "m2", "qm"}, "Quadratmeter", "Quadratmeter", false},
                          {{"km²", "km2"}, "Quadratkilometer", "Quadratkilometer", false},
                          {{"cm²", "cm2"}, "Quadratzentimeter", "Quadratzentimeter", false},
                          {{"mm²", "mm2"}, "Quadratmillimeter", "Quadratmillimeter", false},
                          {{"m³", "m3"}, "Kubikmeter", "Kubikmeter", false},
                          {{"cm³", "cm3"}, "Kubikzentimeter", "Kubikzentimeter", false},
                          {{"h"}, "Stunde", "Stunden", true},
                          {{"min"}, "Minute", "Minuten", true},
                          {{"s"}, "Sekunde", "Sekunden", true},
                          {{"%"}, "Prozent", "Prozent", false},
                          {{"°C", "ºC"}, "Grad Celsius", "Grad Celsius", false}};
    std::vector<Row> one, many;
    for (const Unit& u : units) {
        for (const char* sign : u.signs) {
            one.push_back({sign, quoted_field("integer", u.feminine ? "eine" : "ein") + " " + quoted_field("units", u.singular)});
            many.push_back({sign, quoted_field("units", u.plural)});
        }
    }
    const Fst gap = remove(opt(accept(" ")));
    const Fst negative = field("negative", cross(chars("-\u2212"), accept("true"))) + sep();
    const Fst decimal = field("integer_part", amount) + remove(accept(",")) + sep() + field("fractional_part", fraction_digits);
    // "2 1/2 kg" zweieinhalb Kilogramm, "1 1/2 h" eineinhalb Stunden, "3 3/4 l" drei drei Viertel Liter.
    std::vector<Row> mixed;
    for (int n = 1; n <= 99; ++n) {
        for (int d = 2; d <= 10; ++d) {
            for (int k = 1; k < d; ++k) {
                std::string part = ordinal_stem(d) + "el";
                part[0] = static_cast<char>(part[0] - 'a' + 'A');
                const std::string fraction = d == 2 ? "einhalb" : " " + std::string(k == 1 ? "ein" : last(k)) + " " + part;
                mixed.push_back({std::to_string(n) + " " + std::to_string(k) + "/" + std::to_string(d), stem(n) + fraction});
            }
        }
    }
    const Fst forms = (remove(accept("1")) + gap + string_map(one)) |
                      (weight(field("integer", amount) | decimal | field("integer", string_map(mixed)), 0.1f) + gap + sep() + string_map(many));
    ClassRule rule;
    rule.classify = weight(block("measure", opt(negative) + forms + sep() + preserve_order()), kClassCost);
    rule.verbalize = vblock("measure", opt(vfield("negative", cross("true", "minus "))) +
                                           (vfield("integer", copy_value()) |
                                            (vfield("integer_part", copy_value()) + insert(" Komma ") + vfield("fractional_part", copy_value()))) +
                                           insert(" ") + vfield("units", copy_value()) + vpreserve_order());
    return rule;
}

// "1/2" ein halb, "3/4" drei Viertel, "2/3" zwei Drittel, "3/2" drei halbe; denominators above 20 "N durch D".
ClassRule fraction() {
    std::vector<Row> ones, others, parts, cardinals, denominators;
    for (int n = 1; n <= 999; ++n) {
        (n == 1 ? ones : others).push_back({std::to_string(n), n == 1 ? "ein" : last(n)});
        cardinals.push_back({std::to_string(n), last(n)});
        if (n > 20) denominators.push_back({std::to_string(n), "durch " + last(n)});
    }
    for (int d = 3; d <= 20; ++d) {
        std::string part = ordinal_stem(d) + "el";
        part[0] = static_cast<char>(part[0] - 'a' + 'A');
        parts.push_back({std::to_string(d), part});
    }
    const Fst slash = remove(accept("/")) + sep();
    const Fst one = field("numerator", string_map(ones)), other = field("numerator", string_map(others));
    const Fst forms = (one + slash + field("denominator", cross("2", "halb"))) |
                      (other + slash + field("denominator", cross("2", "halbe"))) |
                      ((one | other) + slash + field("denominator", string_map(parts))) |
                      (field("numerator", string_map(cardinals)) + slash + field("denominator", string_map(denominators)));
    ClassRule rule;
    rule.classify = optimize(weight(block("fraction", forms + sep() + preserve_order()), kClassCost));
    rule.verbalize = vblock("fraction", vfield("numerator", copy_value()) + insert(" ") + vfield("denominator", copy_value()) +
                                            vpreserve_order());
    return rule;
}

}  // namespace

Language german(const std::filesystem::path&) {
    const Fst integer = read_number({3, 3, 3, 3}, group_words, std::string("null"));
    const Fst digits = spell_digits({"null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"}, " ");
    // Optimised once here: several rules below hold it.
    // Thousands grouped with points or with blanks ("1.000", "1 000").
    const Fst group_mark = chars(". \u00A0\u202F");
    const Fst written = optimize(compose(ungroup(group_mark, 12), integer) | cross("0", "null"));
    const Fst long_digits = compose(digit_string(13, 40), digits);
    const Fst fraction_digits = compose(digit_string(1, 40), digits);
    // Measures and fractions read numbers below one million: each copy of the full reader is large.
    const Fst small = optimize(compose(ungroup(group_mark, 6), read_number({3, 3}, group_words, std::nullopt)) | cross("0", "null"));

    // Years 1100 to 1999 in hundreds ("neunzehnhundertvierundachtzig"), the cheaper reading where it
    // applies; other years as cardinals.
    std::vector<Row> hundreds;
    for (int y = 1100; y <= 1999; ++y) hundreds.push_back({std::to_string(y), stem(y / 100) + "hundert" + (y % 100 ? last(y % 100) : "")});
    const Fst years = optimize(weight(string_map(hundreds), -0.5f) | compose(range(U'1', U'9') + digit_string(0, 3), small));

    // Phrases: an ordinal or a date's day after one of the words that choose its ending; an ordinal also
    // needs a word after it ("3." at the end of a text or before punctuation is a number and a full stop).
    const Fst letter = range(U'A', U'Z') | range(U'a', U'z') | range(U'\u00C0', U'\u024F');
    const Fst next_word = name_token(letter + star(diff(any_char(), white_space())));
    std::vector<Fst> phrases;
    Fst plain_date = nothing();
    for (const Ending& e : kEndings) {
        const Fst ordinal = token(weight(ordinal_block(e.ending), kMarkedCost)) + phrase_gap() + next_word;
        const Fst date = date_block(e.ending, years, !e.before.empty());
        if (e.before.empty()) {
            phrases.push_back(ordinal);
            plain_date = date;
        } else {
            // The word before is read as it would be alone, a little cheaper for choosing the ending.
            const Fst before = weight(name_token(words_before(e)), -kMarkedCost) + phrase_gap();
            phrases.push_back(before + ordinal);
            phrases.push_back(before + spaced_form(date));
        }
    }
    const std::vector<std::string> digit_words{"null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"};
    const std::vector<ClassRule> rules{
        scaled_cardinal(written, long_digits),
        scaled_decimal(written, fraction_digits),
        ordinal_rule(),
        date_rule(plain_date),
        time_of_day(),
        money(written, fraction_digits),
        measure(small, fraction_digits),
        fraction(),
        telephone_rule(small, digits, "plus", false),
        electronic_rule({"ät", "Punkt", "Doppelpunkt", "Schrägstrich", "Bindestrich", "Unterstrich", "w w w", digit_words}),
    };
    return {"de", spaced_classifier(rules, phrases), verbalizer(rules), std::nullopt};
}

}  // namespace textnorm::grammar
