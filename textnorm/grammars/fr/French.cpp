// French numbers in the traditional spelling: "vingt et un", "soixante et onze", "quatre-vingts",
// "deux cents", "mille", "un million"; groups of three separated by blanks; decimals with ",".
#include "textnorm/grammars/common/Languages.h"

namespace textnorm::grammar {

// Defined outside this translation unit and declared here by hand, so the signature must match the
// definition exactly. It has to stay outside the unnamed namespace below: in there it would name a
// different, internal function and the call in french() would not link.
Fst romance_fraction(const Fst& integer, const std::string& zero_word, const Fst& digits);

namespace {

// Indexed by the value itself, 0 to 19. Entry 0 is empty so that a zero adds no word.
const char* const kUnits[] = {"",       "un",      "deux",     "trois",    "quatre",   "cinq",     "six",
                              "sept",   "huit",    "neuf",     "dix",      "onze",     "douze",    "treize",
                              "quatorze", "quinze", "seize",   "dix-sept", "dix-huit", "dix-neuf"};
// Indexed by the tens digit. The first two entries are blanks because values under 20 come from
// kUnits, and the table stops at 60 because 70 to 99 are built on sixty and eighty.
const char* const kTens[] = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};

// Takes 0 to 99 only; a larger r would index past kUnits.
std::string below_hundred(int r) {
    if (r < 20) return kUnits[r];
    if (r < 70) {
        const int t = r / 10, u = r % 10;
        if (u == 0) return kTens[t];
        if (u == 1) return std::string(kTens[t]) + " et un";
        return std::string(kTens[t]) + "-" + kUnits[u];
    }
    // The seventies count on from sixty: 75 takes kUnits[15] and gives "soixante-quinze". Only 71
    // has "et".
    if (r < 80) return r == 71 ? "soixante et onze" : std::string("soixante-") + kUnits[r - 60];
    if (r == 80) return "quatre-vingts";
    // Eighty-one to 99 count on from eighty without "et": 81 gives "quatre-vingt-un", and 91 takes
    // kUnits[11] for "quatre-vingt-onze".
    return std::string("quatre-vingt-") + kUnits[r - 80];
}

// 1 to 999; `before_thousand` drops the plural s of "quatre-vingts" and "cents" ("deux cent mille").
std::string words(int v, bool before_thousand) {
    const int h = v / 100, r = v % 100;
    std::string s;
    if (h == 1) s = "cent";
    // "cents" keeps its s only when nothing follows: 200 is "deux cents", 201 "deux cent un", and
    // the 200 of 200 000 "deux cent".
    if (h > 1) s = std::string(kUnits[h]) + (r == 0 && !before_thousand ? " cents" : " cent");
    if (r) {
        std::string rest = below_hundred(r);
        if (before_thousand && r == 80) rest = "quatre-vingt";
        s += (s.empty() ? "" : " ") + rest;
    }
    return s;
}

// Position 0 is the units group, 1 thousands, 2 millions and the rest milliards. Only "mille"
// passes before_thousand as true: 80 000 is "quatre-vingt mille", but 80 000 000 is "quatre-vingts
// millions".
std::string group_words(const Group& g) {
    // A zero group must give neither words nor a blank, so that 1 000 000 ends at "un million"
    // with nothing trailing.
    if (g.value == 0) return "";
    // Each group below the leading one brings the blank in front of itself, which is what joins
    // the groups.
    const std::string space = g.leading ? "" : " ";
    switch (g.position) {
        case 0: return space + words(g.value, false);
        case 1: return space + (g.value == 1 ? "mille" : words(g.value, true) + " mille");
        case 2: return space + (g.value == 1 ? "un million" : words(g.value, false) + " millions");
        default: return space + (g.value == 1 ? "un milliard" : words(g.value, false) + " milliards");
    }
}

// The ordinal of 2 to 999 in "-ième": the cardinal without the plural s of "quatre-vingts" and "cents",
// its final "e" dropped, "cinq" "cinquième" and "neuf" "neuvième".
std::string ordinal_words(int v) {
    std::string s = words(v, false);
    // Tests the whole words and not a bare "s", because "trois" must keep its own: 3 is
    // "troisième", while 80 becomes "quatre-vingtième" and 200 "deux centième".
    if (s.ends_with("vingts") || s.ends_with("cents")) s.pop_back();
    if (s.ends_with("cinq")) return s + "uième";
    // This and the "cinq" case look at the ending, so compounds follow too: 19 gives
    // "dix-neuvième".
    if (s.ends_with("neuf")) return s.substr(0, s.size() - 1) + "vième";
    if (s.ends_with("e")) s.pop_back();
    return s + "ième";
}

const char* const kMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                               "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};

// "1er", "1re", "1ère", "2e", "2ème", "21e", "2nd", "2nde".
ClassRule ordinal() {
    std::vector<Row> rows{{"1er", "premier"}, {"1re", "première"}, {"1ère", "première"},
                          {"2nd", "second"},  {"2nde", "seconde"}};
    // Starts at 2 because ordinal_words(1) would give "unième"; the forms of 1 are in the fixed
    // rows above.
    for (int v = 2; v <= 999; ++v) {
        const std::string words = ordinal_words(v);
        rows.push_back({std::to_string(v) + "e", words});
        rows.push_back({std::to_string(v) + "ème", words});
    }
    ClassRule rule;
    rule.classify = optimize(weight(block("ordinal", field("integer", string_map(rows))), kClassCost));
    // The block and field names must be those that classify writes, or the verbalizer finds
    // nothing to read.
    rule.verbalize = vblock("ordinal", vfield("integer", copy_value()));
    return rule;
}

// "1/2" un demi, "3/4" trois quarts, "2/3" deux tiers, "2/5" deux cinquièmes; denominators 2 to 100.
ClassRule fraction(const Fst& integer) {
    std::vector<Row> one, more;
    for (int d = 2; d <= 100; ++d) {
        // Halves, thirds and quarters have names of their own; from 5 on the ordinal serves, as in
        // "cinquième".
        const std::string singular = d == 2 ? "demi" : d == 3 ? "tiers" : d == 4 ? "quart" : ordinal_words(d);
        // "tiers" already ends in s and stays as it is, while "quart" becomes "quarts".
        const std::string plural = singular.ends_with("s") ? singular : singular + "s";
        one.push_back({std::to_string(d), singular});
        more.push_back({std::to_string(d), plural});
    }
    const Fst slash = remove(accept("/")) + sep();
    // Numerators 2 to 999 without a leading zero. Taking "1" out keeps it from meeting the plural
    // denominators, which would give "un tiers" a rival and 1/4 the reading "un quarts".
    const Fst above_one = compose(diff(range(U'1', U'9') + digit_string(0, 2), accept("1")), integer);
    const Fst forms = (field("numerator", cross("1", "un")) + slash + field("denominator", string_map(one))) |
                      (field("numerator", above_one) + slash + field("denominator", string_map(more)));
    // "1 1/2" un et demi, "2 3/4" deux et trois quarts.
    const Fst whole = field("integer_part", compose(range(U'1', U'9') + digit_string(0, 2), integer)) + remove(accept(" ")) + sep();
    // Writes no numerator field, so "1 1/2" is read "un et demi" and not "un et un demi".
    const Fst half = remove(accept("1/")) + field("denominator", cross("2", "demi"));
    // forms accepts "1/2" as well; the lower weight makes the reading without a numerator win.
    const Fst mixed = whole + (weight(half, -0.5f) | forms);
    ClassRule rule;
    rule.classify = optimize(weight(block("fraction", forms | mixed), kClassCost));
    // Both leading fields are optional and carry their own joining text: "2 3/4" gives "deux", "
    // et ", "trois", a blank and "quarts".
    rule.verbalize = vblock("fraction", opt(vfield("integer_part", copy_value()) + insert(" et ")) +
                                            opt(vfield("numerator", copy_value()) + insert(" ")) + vfield("denominator", copy_value()));
    return rule;
}

// The names of each month as written: in lower case and capitalised, and abbreviated with a point.
std::vector<std::string> month_spellings(int m) {
    // One entry for each month, in order; the empty ones hold the place of months without an
    // abbreviation, since the lookup is by m - 1.
    static const std::vector<std::vector<std::string>> kAbbreviations = {
        {"janv."}, {"févr.", "fév."}, {}, {"avr."}, {}, {}, {"juil."}, {}, {"sept."}, {"oct."}, {"nov."}, {"déc."}};
    std::vector<std::string> out;
    for (const std::string& name : kAbbreviations[m - 1]) out.push_back(name);
    out.push_back(kMonths[m - 1]);
    // Loops over a copy, because the body appends to out and a reallocation would invalidate the
    // iterators.
    for (std::string name : std::vector<std::string>(out)) {
        // The first letter made a capital, é as É.
        if (name.rfind("é", 0) == 0) name.replace(0, std::string("é").size(), "É");
        else name[0] = static_cast<char>(name[0] - 'a' + 'A');
        out.push_back(name);
    }
    return out;
}

// "14 juillet 1789", "1er mai", "1er janv. 2024", "14/07/1789", "14-07-1789", "14.07.1789", "2024-05-01":
// the day "premier" or a cardinal, the year a cardinal; only days the month has.
ClassRule date(const Fst& integer) {
    std::vector<Row> named, slashed, iso;
    for (int m = 1; m <= 12; ++m) {
        const std::string month = quoted_field("month", kMonths[m - 1]);
        const std::string mm = two_digits(m);
        for (int d = 1; d <= days_in_month(m); ++d) {
            // The day and month fields are built once and shared by all three tables, so every way
            // of writing a date gives the same words.
            const std::string both = quoted_field("day", d == 1 ? "premier" : words(d, false)) + " " + month;
            const std::string dd = two_digits(d);
            // Only day 1 has a second spelling, "1er"; for other days the second entry is empty
            // and is skipped.
            for (const std::string& day : {std::to_string(d), d == 1 ? std::string("1er") : std::string()}) {
                if (day.empty()) continue;
                for (const std::string& name : month_spellings(m)) named.push_back({day + " " + name, both});
            }
            // The mark stands twice in the key, so both separators must agree: "14/07/" matches
            // and "14/07-" does not. 5 July gets the keys 05/07/, 05/7/, 5/07/ and 5/7/.
            for (const char* mark : {"/", "-", "."})
                for (const std::string& day : {dd, std::to_string(d)})
                    for (const std::string& month_digits : {mm, std::to_string(m)})
                        slashed.push_back({day + mark + month_digits + mark, both});
            // Month first, since the year and its hyphen are taken off before this table is used.
            iso.push_back({mm + "-" + dd, both});
        }
    }
    const Fst year = field("year", compose(range(U'1', U'9') + digit_string(0, 3), integer));
    // The forms in digits only demand four year digits; after a month name, one to four will do.
    const Fst four_digit_year = field("year", compose(range(U'1', U'9') + digit_string(3, 3), integer));
    const Fst end = sep() + preserve_order();
    // Two days of one month: "17/18 juin" dix-sept et dix-huit juin.
    std::vector<Row> days, month_names;
    // Plain words without a field around them, because both days and the " et " between them go
    // into a single day field.
    for (int d = 1; d <= 31; ++d) days.push_back({std::to_string(d), d == 1 ? "premier" : words(d, false)});
    days.push_back({"1er", "premier"});
    for (int m = 1; m <= 12; ++m)
        for (const std::string& name : month_spellings(m)) month_names.push_back({name, kMonths[m - 1]});
    const Fst day = string_map(days);
    const Fst two_days = field("day", day + cross("/", " et ") + day) + remove(accept(" ")) + sep() +
                         field("month", string_map(month_names));
    const Fst forms = (two_days + opt(remove(accept(" ")) + sep() + year) + end) |
                      (string_map(named) + opt(remove(accept(" ")) + sep() + year) + end) |
                      (string_map(slashed) + sep() + four_digit_year + end) |
                      (four_digit_year + remove(accept("-")) + sep() + string_map(iso));
    ClassRule rule;
    rule.classify = optimize(weight(block("date", forms), kClassCost));
    // The ISO form writes the year first and keeps no order: the driver offers it again day first.
    rule.verbalize = vblock("date", vfield("day", copy_value()) + insert(" ") + vfield("month", copy_value()) +
                                        opt(insert(" ") + vfield("year", copy_value())) + opt(vpreserve_order()));
    return rule;
}

}  // namespace

Language french(const std::filesystem::path&) {
    // Four groups of three cover 12 digits and match the four positions group_words tells apart.
    const Fst integer = read_number({3, 3, 3, 3}, group_words, std::string("zéro"));
    const Fst digits = spell_digits({"zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"}, " ");
    const Fst written = compose(ungroup(chars(" \u00A0\u202F"), 12), integer) | cross("0", "zéro");
    // Takes over where the 12-digit limit of written ends, reading the digits one by one.
    const Fst long_digits = compose(digit_string(13, 40), digits);
    const std::vector<std::string> digit_words{"zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"};
    // A telephone number's pairs read as numbers ("01 23" zéro un, vingt-trois), its other groups digit by digit.
    std::vector<Row> zero_pairs;
    for (int i = 0; i < 10; ++i) zero_pairs.push_back({"0" + std::to_string(i), "zéro " + digit_words[i]});
    const Fst pair = string_map(zero_pairs) | compose(range(U'1', U'9') + digit(), integer);
    // Two digits are left out of the second branch, so a pair such as "23" has only the reading
    // "vingt-trois".
    const Fst groups = pair | compose(digit() | digit_string(3, 8), digits);
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, "moins", " "),
        decimal_rule(written, romance_fraction(integer, "zéro", digits), ",", "moins", "virgule", " "),
        ordinal(),
        fraction(integer),
        date(integer),
        telephone_rule(compose(range(U'1', U'9') + digit_string(0, 2), integer), groups, "plus", true),
        electronic_rule({"arobase", "point", "deux-points", "slash", "tiret", "tiret bas", "double v double v double v", digit_words}),
    };
    // No postprocess grammar: main() writes only the classify and verbalize members for this
    // language.
    return {"fr", spaced_classifier(rules), verbalizer(rules), std::nullopt};
}

}  // namespace textnorm::grammar
