// Spanish numbers: "veintiuno", "cien", "ciento cinco", "mil", "un millón", "dos millones"; "un" and
// "veintiún" before "mil", "millón" and "millones"; grouping with "."; decimals with ",".
#include <algorithm>

#include "textnorm/grammars/common/Languages.h"


namespace textnorm::grammar {

namespace {

const char* const kUnits[] = {"",           "uno",         "dos",        "tres",        "cuatro",
                              "cinco",      "seis",        "siete",      "ocho",        "nueve",
                              "diez",       "once",        "doce",       "trece",       "catorce",
                              "quince",     "dieciséis",   "diecisiete", "dieciocho",   "diecinueve",
                              "veinte",     "veintiuno",   "veintidós",  "veintitrés",  "veinticuatro",
                              "veinticinco", "veintiséis", "veintisiete", "veintiocho", "veintinueve"};
const char* const kTens[] = {"", "", "", "treinta", "cuarenta", "cincuenta", "sesenta", "setenta", "ochenta", "noventa"};
const char* const kHundreds[] = {"",           "ciento",       "doscientos", "trescientos", "cuatrocientos",
                                 "quinientos", "seiscientos", "setecientos", "ochocientos", "novecientos"};

// 1 to 999; `shortened`: the form before a scale word ("un", "veintiún", "treinta y un").
std::string words(int v, bool shortened) {
    if (v == 100) return "cien";
    std::string s;
    if (v >= 100) s = kHundreds[v / 100];
    const int r = v % 100;
    std::string rest;
    if (r > 0 && r < 30) {
        rest = kUnits[r];
        if (shortened && r == 1) rest = "un";
        if (shortened && r == 21) rest = "veintiún";
    } else if (r >= 30) {
        rest = kTens[r / 10];
        if (r % 10) rest += std::string(" y ") + (shortened && r % 10 == 1 ? "un" : kUnits[r % 10]);
    }
    if (!rest.empty()) s += (s.empty() ? "" : " ") + rest;
    return s;
}

std::string thousands(int v) { return v == 1 ? "mil" : words(v, true) + " mil"; }

std::string group_words(const Group& g) {
    const std::string space = g.leading ? "" : " ";
    switch (g.position) {
        case 0: return g.value ? space + words(g.value, false) : "";
        case 1: return g.value ? space + thousands(g.value) : "";
        case 2:
            if (g.value == 0) return g.next_above_nonzero ? space + "millones" : "";
            if (g.value == 1 && !g.next_above_nonzero) return space + "un millón";
            return space + words(g.value, true) + " millones";
        default: return space + thousands(g.value);
    }
}

// Up to three digits after the mark read as a number after their leading zeros ("cero cinco").
Fst fraction_words(const Fst& integer, const std::string& zero_word, const Fst& digits) {
    const Fst zeros = star(cross("0", zero_word + " "));
    const Fst short_fraction = zeros + compose(range(U'1', U'9') + repeat(digit(), 0, 2), integer);
    const Fst all_zeros = cross("0", zero_word) + repeat(cross("0", " " + zero_word), 0, 2);
    return optimize(compose(digit_string(1, 3), short_fraction | all_zeros) | compose(digit_string(4, 40), digits));
}

// 0 to 9999 as the cardinal reads them.
std::string cardinal_words(int v) {
    if (v == 0) return "cero";
    std::string s = v >= 1000 ? thousands(v / 1000) : "";
    if (v % 1000) s += (s.empty() ? "" : " ") + words(v % 1000, false);
    return s;
}

const char* const kMonths[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                               "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};

// The masculine ordinal of 1 to 100: "primero", "undécimo", "decimotercero", "vigésimo primero".
std::string ordinal_words(int v) {
    static const char* const kUnits[] = {"", "primero", "segundo", "tercero", "cuarto", "quinto", "sexto", "séptimo", "octavo", "noveno"};
    static const char* const kTens[] = {"", "décimo", "vigésimo", "trigésimo", "cuadragésimo", "quincuagésimo", "sexagésimo", "septuagésimo", "octogésimo", "nonagésimo"};
    if (v == 100) return "centésimo";
    if (v == 11) return "undécimo";
    if (v == 12) return "duodécimo";
    if (v > 12 && v < 20) return std::string("decimo") + (v == 18 ? "ctavo" : kUnits[v % 10]);
    std::string s = kTens[v / 10];
    if (v % 10) s += (s.empty() ? "" : " ") + std::string(kUnits[v % 10]);
    return s;
}

// Every word's final "o" made "a": "vigésima primera".
std::string feminine_ordinal(const std::string& s) {
    std::string out;
    std::size_t start = 0;
    while (start <= s.size()) {
        std::size_t end = s.find(' ', start);
        if (end == std::string::npos) end = s.size();
        std::string word = s.substr(start, end - start);
        if (word.ends_with("o")) word.back() = 'a';
        out += (out.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out;
}

ClassRule ordinal() {
    std::vector<Row> rows;
    for (int v = 1; v <= 100; ++v) {
        const std::string n = std::to_string(v), masculine = ordinal_words(v), fem = feminine_ordinal(masculine);
        for (const char* mark : {".º", "º"}) rows.push_back({n + mark, masculine});
        for (const char* mark : {".ª", "ª"}) rows.push_back({n + mark, fem});
        if (masculine.ends_with("primero") || masculine.ends_with("tercero"))
            rows.push_back({n + ".er", masculine.substr(0, masculine.size() - 1)});
    }
    ClassRule rule;
    rule.classify = optimize(weight(block("ordinal", field("integer", string_map(rows))), kClassCost));
    rule.verbalize = vblock("ordinal", vfield("integer", copy_value()));
    return rule;
}

const char* const kParts[] = {"", "", "medio", "tercio", "cuarto", "quinto", "sexto", "séptimo", "octavo", "noveno", "décimo"};

// The fraction of a mixed number after "y": "medio", "tres quintos", "un tercio" (halves without their "un").
Fst mixed_fractions() {
    std::vector<Row> rows;
    for (int d = 2; d <= 10; ++d)
        for (int n = 1; n < d; ++n)
            rows.push_back({std::to_string(n) + "/" + std::to_string(d), d == 2 ? std::string("medio") : words(n, true) + " " + kParts[d] + (n > 1 ? "s" : "")});
    return string_map(rows);
}

// "un medio", "tres cuartos", "un tercio", "cinco octavos"; denominators above ten "N sobre D".
ClassRule fraction(const Fst& written) {
    std::vector<Row> rows;
    for (int n = 1; n <= 99; ++n) {
        for (int d = 2; d <= 10; ++d) {
            rows.push_back({std::to_string(n) + "/" + std::to_string(d),
                            quoted_field("numerator", words(n, true)) + " " + quoted_field("denominator", std::string(kParts[d]) + (n > 1 ? "s" : ""))});
        }
    }
    const Fst over = field("numerator", written) + remove(accept("/")) + sep() + field("denominator", insert("sobre ") + written);
    ClassRule rule;
    rule.classify = weight(block("fraction", string_map(rows)), kClassCost) | weight(block("fraction", over), kClassCost + 0.5f);
    rule.verbalize = vblock("fraction", vfield("numerator", copy_value()) + insert(" ") + vfield("denominator", copy_value()));
    return rule;
}

// The names of each month as written: in lower case and capitalised, and abbreviated with a point.
std::vector<std::string> month_spellings(int m) {
    static const std::vector<std::vector<std::string>> kAbbreviations = {
        {"ene."}, {"feb."}, {"mar."}, {"abr."}, {"may."}, {"jun."}, {"jul."}, {"ago."}, {"sep.", "sept.", "set."}, {"oct."}, {"nov."}, {"dic."}};
    std::vector<std::string> out;
    for (std::string name : {std::string(kMonths[m - 1])}) {
        out.push_back(name);
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
        out.push_back(name);
    }
    for (std::string a : kAbbreviations[m - 1]) {
        out.push_back(a);
        a[0] = static_cast<char>(a[0] - 'a' + 'A');
        out.push_back(a);
    }
    return out;
}

struct Dates {
    ClassRule rule;
    Fst month_first;  // a phrase: "abril 30" before punctuation
};

// "5 de mayo de 2024", "5 de mayo", "5 mayo 2024", "mayo 5, 2024", "1.º de mayo" (primero), "mayo de
// 2024", "05/05/2024", "05-05-2024" and "05.05.2024" (day first), "2024-05-05": read day, "de", month,
// "de", year. The month before the day without a year only at the end of a clause ("abril 30."): "en mayo
// 10 personas" is no date.
Dates date(const Fst& small) {
    std::vector<Row> named, bare, month_first, slashed, iso, months;
    const Fst years = compose(range(U'1', U'9') + digit_string(0, 3), small);
    for (int m = 1; m <= 12; ++m) {
        const std::string month = quoted_field("month", kMonths[m - 1]);
        for (const std::string& name : month_spellings(m)) months.push_back({name, month});
        for (int d = 1; d <= days_in_month(m); ++d) {
            const std::string both = quoted_field("day", words(d, false)) + " " + month;
            std::vector<std::string> days{std::to_string(d)};
            if (d < 10) days.push_back(two_digits(d));
            for (const std::string& name : month_spellings(m)) {
                for (const std::string& day : days) {
                    named.push_back({day + " de " + name, both});
                    bare.push_back({day + " " + name, both});
                    month_first.push_back({name + " " + day, both});
                }
                if (d == 1) {
                    const std::string first = quoted_field("day", "primero") + " " + month;
                    for (const char* mark : {".º", "º", "ro", ".ro", ".er", "er"}) {
                        named.push_back({"1" + std::string(mark) + " de " + name, first});
                        bare.push_back({"1" + std::string(mark) + " " + name, first});
                    }
                }
            }
            for (const char* mark : {"/", "-", "."})
                for (const std::string& day : {two_digits(d), std::to_string(d)})
                    for (const std::string& mm : {two_digits(m), std::to_string(m)}) slashed.push_back({day + mark + mm + mark, both});
            iso.push_back({two_digits(m) + "-" + two_digits(d), both});
        }
    }
    const Fst year = field("year", years);
    const Fst four_digit_year = field("year", compose(range(U'1', U'9') + digit_string(3, 3), years));
    const Fst of_year = remove(accept(" de ")) + sep() + year;
    // Without "de" only a year of four digits: "el 1 enero 24 personas" counts people.
    const Fst then_year = remove(accept(" ") | accept(", ")) + sep() + four_digit_year;
    const Fst end = sep() + preserve_order();
    const Fst forms = (string_map(named) + opt(of_year) + end) | (string_map(bare) + opt(then_year | of_year) + end) |
                      (string_map(month_first) + (then_year | of_year) + end) | (string_map(months) + of_year + end) |
                      (string_map(slashed) + sep() + four_digit_year + end) |
                      (four_digit_year + remove(accept("-")) + sep() + string_map(iso));
    Dates dates;
    dates.rule.classify = weight(block("date", forms), kClassCost);
    // The ISO form writes the year first and keeps no order: the driver offers it again day first.
    dates.rule.verbalize = vblock("date", opt(vfield("day", copy_value()) + insert(" de ")) + vfield("month", copy_value()) +
                                              opt(insert(" de ") + vfield("year", copy_value())) + opt(vpreserve_order()));
    dates.month_first = closed_form(weight(block("date", string_map(month_first) + end), kClassCost));
    return dates;
}

struct Times {
    ClassRule rule;
    Fst after_article;  // a phrase: "las 22.15", "la 1.00"
};

// "10:30" diez y media, "10:15" diez y cuarto, "10:00" diez en punto, "1:20" una y veinte; the hour and the
// minutes parted by a colon, or by a point before "h" ("22.15 h") or after "la" or "las" ("a las 22.15"):
// alone "10.04" is as likely a version or a number written the English way. And an hour alone with its
// leading zero before "h" ("09 h" nueve en punto: "9 h" and "21 h" are hours counted).
Times time_of_day() {
    std::vector<Row> hours, minutes, zero_hours;
    for (int h = 0; h <= 23; ++h) {
        const std::string hour = h == 1 ? "una" : h == 21 ? "veintiuna" : cardinal_words(h);
        hours.push_back({std::to_string(h), hour});
        if (h < 10) {
            hours.push_back({two_digits(h), hour});
            zero_hours.push_back({two_digits(h), hour});
        }
    }
    for (int m = 0; m <= 59; ++m)
        minutes.push_back({two_digits(m), m == 0 ? "en punto" : m == 15 ? "y cuarto" : m == 30 ? "y media" : "y " + words(m, false)});
    const Fst h = remove(opt(accept(" ")) + accept("h"));
    const Fst hour = field("hours", string_map(hours)), minute = sep() + field("minutes", string_map(minutes));
    const Fst colon = hour + remove(accept(":")) + minute, point = hour + remove(accept(".")) + minute;
    const Fst forms = (colon + opt(h)) | (point + h) | (field("hours", string_map(zero_hours)) + h + sep() + field("minutes", insert("en punto")));
    const Fst end = sep() + preserve_order();
    Times times;
    times.rule.classify = optimize(weight(block("time", forms + end), kClassCost));
    times.rule.verbalize = vblock("time", vfield("hours", copy_value()) + insert(" ") + vfield("minutes", copy_value()) + vpreserve_order());
    const Fst article = name_token(string_map({{"la", "la"}, {"las", "las"}, {"La", "La"}, {"Las", "Las"}}));
    times.after_article = article + phrase_gap() + spaced_form(optimize(weight(block("time", point + end), kClassCost)));
    return times;
}

struct Noun {
    const char* singular;
    const char* plural;
};

// The verbalizer's reading of an amount and its noun. The classifier writes the cardinal; before the noun
// a final "uno" becomes "un" ("veintiún", "treinta y un"), or "una" with "ientas" for a feminine noun
// ("veintiuna", "doscientas"); the noun is singular after "un" and "una", and "de" follows whole millions
// ("un millón de euros"). `nouns` reads the noun field, written in the plural, as the singular or the plural.
struct NounField {
    Fst singular;
    Fst plural;
};
// The words of an amount agreed with the noun after them: before a masculine noun a final "uno" becomes
// "un" ("veintiún", "treinta y un"); before a feminine one "una" and "ientos" "ientas" ("veintiuna",
// "doscientas"). Millions are a masculine noun of their own, so only the words after the last of them agree
// with a feminine noun ("doscientos millones una libras").
Fst agreed_amount(bool feminine) {
    const Fst text_char = any_except("\"");
    const Fst masculine = star(text_char);
    const Fst after_millions = diff(star(text_char), star(text_char) + accept("mill") + star(text_char));
    const Fst millions = opt(masculine + (accept("millón ") | accept("millones ")));
    const Fst body = feminine ? millions + compose(after_millions, star(text_char | weight(cross("ientos", "ientas"), -0.01f)))
                              : masculine;
    const Fst ending = weight(cross("veintiuno", feminine ? "veintiuna" : "veintiún"), -0.5f) |
                       cross("uno", feminine ? "una" : "un");
    return weight(plus(text_char), 1) | (body + ending) | weight(body, 0.5f);
}

// A cardinal before a scale word: "veintiún millones".
Fst apocopated() { return agreed_amount(false); }

Fst amount_and_noun(const std::string& amount_field, const NounField& nouns, bool feminine) {
    const Fst text_char = any_except("\"");
    const Fst agreed = agreed_amount(feminine);
    const Fst one = vfield(amount_field, cross("uno", feminine ? "una" : "un")) + insert(" ") + nouns.singular;
    const Fst millions = vfield(amount_field, star(text_char) + (accept("millón") | accept("millones"))) + insert(" de ") + nouns.plural;
    const Fst other = vfield(amount_field, agreed) + insert(" ") + nouns.plural;
    return weight(one, -2) | weight(millions, -1) | weight(other, 1);
}

NounField noun_field(const std::string& name, const std::vector<Noun>& nouns) {
    std::vector<Row> singular, plural;
    for (const Noun& n : nouns) {
        singular.push_back({n.plural, n.singular});
        plural.push_back({n.plural, n.plural});
    }
    return {vfield(name, string_map(singular)), vfield(name, string_map(plural))};
}

// The scale words read after a number: "1 millón" un millón, "3.001 millones" tres mil un millones.
Fst scale_word() {
    std::vector<Row> rows;
    for (const char* w : {"mil", "millón", "millones", "billón", "billones"}) rows.push_back({w, w});
    return string_map(rows);
}

// The cardinal, alone or before a scale word: "1 millón" un millón, "3.001 millones" tres mil un millones.
ClassRule cardinal(const Fst& integer_words, const Fst& long_digits) {
    const Fst negative = field("negative", cross(chars("-\u2212"), accept("true"))) + sep();
    const Fst scale = remove(accept(" ")) + sep() + field("quantity", scale_word());
    const Fst vnegative = opt(vfield("negative", cross("true", "menos ")));
    ClassRule rule;
    rule.classify = optimize(weight(block("cardinal", opt(negative) + ((field("integer", integer_words) + opt(scale)) |
                                                                        field("integer", long_digits))),
                                    kClassCost));
    rule.verbalize = vblock("cardinal", vnegative + ((vfield("integer", copy_value())) |
                                                     (vfield("integer", apocopated()) + insert(" ") + vfield("quantity", copy_value()))));
    return rule;
}

ClassRule money(const Fst& written, const Fst& decimals) {
    struct Currency {
        std::vector<const char*> signs;
        Noun major, minor;
        bool feminine;
        bool feminine_minor = false;
    };
    const Currency currencies[] = {{{"€", "EUR"}, {"euro", "euros"}, {"céntimo", "céntimos"}, false},
                                   {{"$", "USD", "US$"}, {"dólar", "dólares"}, {"centavo", "centavos"}, false},
                                   {{"£", "GBP"}, {"libra", "libras"}, {"penique", "peniques"}, true},
                                   {{"¥", "JPY"}, {"yen", "yenes"}, {"sen", "sen"}, false},
                                   {{"CNY"}, {"yuan", "yuanes"}, {"fen", "fen"}, false},
                                   {{"₹", "INR"}, {"rupia", "rupias"}, {"paisa", "paisas"}, true, true},
                                   {{"CHF"}, {"franco suizo", "francos suizos"}, {"céntimo", "céntimos"}, false},
                                   {{"₩", "KRW"}, {"won", "wones"}, {"chon", "chon"}, false},
                                   {{"₽", "RUB"}, {"rublo", "rublos"}, {"kopek", "kopeks"}, false},
                                   {{"R$", "BRL"}, {"real", "reales"}, {"centavo", "centavos"}, false},
                                   {{"MX$", "MXN"}, {"peso mexicano", "pesos mexicanos"}, {"centavo", "centavos"}, false},
                                   {{"ARS"}, {"peso argentino", "pesos argentinos"}, {"centavo", "centavos"}, false},
                                   {{"COP"}, {"peso colombiano", "pesos colombianos"}, {"centavo", "centavos"}, false},
                                   {{"CLP"}, {"peso chileno", "pesos chilenos"}, {"centavo", "centavos"}, false},
                                   {{"C$", "CAD"}, {"dólar canadiense", "dólares canadienses"}, {"centavo", "centavos"}, false},
                                   {{"A$", "AUD"}, {"dólar australiano", "dólares australianos"}, {"centavo", "centavos"}, false}};
    std::vector<Row> cents;
    for (int c = 1; c <= 99; ++c) cents.push_back({"," + two_digits(c), " " + quoted_field("fractional_part", words(c, false))});
    cents.push_back({",00", ""});
    const Fst scale = remove(accept(" ")) + sep() + field("quantity", scale_word());
    const Fst amount = field("integer_part", written) +
                       (opt(string_map(cents)) | (opt(remove(accept(",")) + sep() + field("fractional_part", decimals)) + scale));
    const Fst gap = remove(opt(accept(" ")));
    // The sign gives both names, and the verbalizer reads the minor one only after a minor amount; it reads
    // the names of each gender at once, so that the amount's words stand in it once a gender.
    std::vector<Row> signs;
    std::vector<Noun> majors[2], minors[2];
    for (const Currency& c : currencies) {
        for (const char* sign : c.signs)
            signs.push_back({sign, quoted_field("currency_maj", c.major.plural) + " " + quoted_field("currency_min", c.minor.plural)});
        if (std::none_of(majors[c.feminine].begin(), majors[c.feminine].end(), [&](const Noun& n) { return std::string(n.plural) == c.major.plural; }))
            majors[c.feminine].push_back(c.major);
        auto& m = minors[c.feminine_minor];
        if (std::none_of(m.begin(), m.end(), [&](const Noun& n) { return std::string(n.plural) == c.minor.plural; })) m.push_back(c.minor);
    }
    const Fst unread_minor = vfield("currency_min", remove(copy_value()));
    const Fst vminor = (insert(" con ") + (amount_and_noun("fractional_part", noun_field("currency_min", minors[0]), false) |
                                           amount_and_noun("fractional_part", noun_field("currency_min", minors[1]), true))) |
                       unread_minor;
    const Fst millions = vfield("quantity", diff(input_of(scale_word()), accept("mil"))) + insert(" de ");
    const Fst thousands = vfield("quantity", accept("mil")) + insert(" ");
    std::vector<Fst> readings;
    for (const bool feminine : {false, true}) {
        const NounField nouns = noun_field("currency_maj", majors[feminine]);
        readings.push_back(amount_and_noun("integer_part", nouns, feminine) + vminor);
        // "€2 billones" dos billones de euros, "£200 mil" doscientas mil libras, "$1,5 millones" uno coma cinco
        // millones de dólares.
        readings.push_back(vfield("integer_part", apocopated()) + insert(" ") + millions + nouns.plural + unread_minor);
        readings.push_back(vfield("integer_part", agreed_amount(feminine)) + insert(" ") + thousands + nouns.plural + unread_minor);
        readings.push_back(vfield("integer_part", copy_value()) + insert(" coma ") + vfield("fractional_part", copy_value()) +
                           insert(" ") + (millions | thousands) + nouns.plural + unread_minor);
    }
    ClassRule rule;
    rule.classify = weight(block("money", (string_map(signs) + gap + sep() + amount) | (amount + gap + sep() + string_map(signs))), kClassCost);
    rule.verbalize = vblock("money", any_of(readings));
    return rule;
}

// "21 km" veintiún kilómetros, "1 h" una hora, "2,5 kg" dos coma cinco kilogramos, "50 %" cincuenta por ciento.
ClassRule measure(const Fst& written, const Fst& decimal_words) {
    struct Unit {
        std::vector<const char*> signs;
        Noun noun;
        bool feminine;
    };
    const Unit units[] = {{{"km/h"}, {"kilómetro por hora", "kilómetros por hora"}, false},
                          {{"km"}, {"kilómetro", "kilómetros"}, false},
                          {{"m"}, {"metro", "metros"}, false},
                          {{"cm"}, {"centímetro", "centímetros"}, false},
                          {{"mm"}, {"milímetro", "milímetros"}, false},
                          {{"kg"}, {"kilogramo", "kilogramos"}, false},
                          {{"g"}, {"gramo", "gramos"}, false},
                          {{"l", "L"}, {"litro", "litros"}, false},
                          {{"ml", "mL"}, {"mililitro", "mililitros"}, false},
                          {{"h"}, {"hora", "horas"}, true},
                          {{"min"}, {"minuto", "minutos"}, false},
                          {{"s"}, {"segundo", "segundos"}, false},
                          {{"°C", "ºC"}, {"grado Celsius", "grados Celsius"}, false},
                          {{"%"}, {"por ciento", "por ciento"}, false},
                          {{"mg"}, {"miligramo", "miligramos"}, false},
                          {{"t"}, {"tonelada", "toneladas"}, true},
                          {{"ha"}, {"hectárea", "hectáreas"}, true},
                          {{"m²", "m2"}, {"metro cuadrado", "metros cuadrados"}, false},
                          {{"km²", "km2"}, {"kilómetro cuadrado", "kilómetros cuadrados"}, false},
                          {{"cm²", "cm2"}, {"centímetro cuadrado", "centímetros cuadrados"}, false},
                          {{"mm²", "mm2"}, {"milímetro cuadrado", "milímetros cuadrados"}, false},
                          {{"m³", "m3"}, {"metro cúbico", "metros cúbicos"}, false},
                          {{"cm³", "cm3"}, {"centímetro cúbico", "centímetros cúbicos"}, false}};
    const Fst negative = field("negative", cross(chars("-\u2212"), accept("true"))) + sep();
    const Fst gap = remove(opt(accept(" ")));
    std::vector<Row> signs;
    std::vector<Noun> masculine, feminine, all;
    for (const Unit& u : units) {
        for (const char* sign : u.signs) signs.push_back({sign, u.noun.plural});
        (u.feminine ? feminine : masculine).push_back(u.noun);
        all.push_back(u.noun);
    }
    const Fst vnegative = opt(vfield("negative", cross("true", "menos ")));
    const Fst vdecimal = vfield("integer_part", copy_value()) + insert(" coma ") + vfield("fractional_part", copy_value()) +
                         insert(" ") + noun_field("units", all).plural;
    const Fst readings = vnegative + (amount_and_noun("integer", noun_field("units", masculine), false) |
                                      amount_and_noun("integer", noun_field("units", feminine), true) | vdecimal);
    const Fst decimal = field("integer_part", written) + remove(accept(",")) + sep() + field("fractional_part", decimal_words);
    const Fst forms = opt(negative) + (field("integer", written) | decimal) + gap + sep() + field("units", string_map(signs));
    // "2 1/2 kg" dos kilogramos y medio, "1 1/2 h" una hora y media: the whole number with its unit, then
    // the fraction. Written in that order the fields are read in the order the driver tries next.
    const Fst mixed = field("integer", written) + remove(accept(" ")) + sep() + field("fraction", mixed_fractions()) + gap + sep() +
                      field("units", string_map(signs));
    const Fst vfraction = insert(" y ") + vfield("fraction", copy_value());
    const Fst vfeminine_fraction = insert(" y ") + vfield("fraction", cross("medio", "media") | diff(star(any_except("\"")), accept("medio")));
    const Fst vmixed = (amount_and_noun("integer", noun_field("units", masculine), false) + vfraction) |
                       (amount_and_noun("integer", noun_field("units", feminine), true) + vfeminine_fraction);
    ClassRule rule;
    rule.classify = weight(block("measure", (forms + sep() + preserve_order()) | mixed), kClassCost);
    rule.verbalize = vblock("measure", (readings + vpreserve_order()) | vmixed);
    return rule;
}

}  // namespace

Language spanish(const std::filesystem::path&) {
    const Fst integer = read_number({3, 3, 3, 3}, group_words, std::string("cero"));
    const Fst digits = spell_digits({"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"}, " ");
    // Optimised once here: most rules below hold it.
    // Thousands grouped with points or with blanks ("1.000", "1 000").
    const Fst group_mark = chars(". \u00A0\u202F");
    const Fst written = optimize(compose(ungroup(group_mark, 12), integer) | cross("0", "cero"));
    const Fst long_digits = compose(digit_string(13, 40), digits);
    const Fst decimals = fraction_words(integer, "cero", digits);
    // Fractions and measures read numbers below one million: each copy of the full reader is large.
    const Fst small = optimize(compose(ungroup(group_mark, 6), read_number({3, 3}, group_words, std::string("cero"))) | cross("0", "cero"));
    const Dates dates = date(small);
    const Times times = time_of_day();
    const std::vector<ClassRule> rules{
        cardinal(written, long_digits),
        decimal_rule(written, decimals, ",", "menos", "coma", " "),
        ordinal(),
        fraction(small),
        dates.rule,
        times.rule,
        money(written, decimals),
        measure(small, decimals),
        telephone_rule(small, digits, "más", false),
        electronic_rule({"arroba", "punto", "dos puntos", "barra", "guion", "guion bajo", "uve doble uve doble uve doble",
                         {"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"}}),
    };
    return {"es", spaced_classifier(rules, {dates.month_first, times.after_article}), verbalizer(rules), std::nullopt};
}

// French decimals read their fraction the same way.
Fst romance_fraction(const Fst& integer, const std::string& zero_word, const Fst& digits) {
    return fraction_words(integer, zero_word, digits);
}

}  // namespace textnorm::grammar
