// German numbers: below one million one word ("zweihundertvierunddreißigtausend"), "eins" alone and at
// the end, "eine Million", "zwei Millionen"; grouping with "."; decimals with "," read digit by digit.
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

}  // namespace

Language german(const std::filesystem::path&) {
    const Fst integer = read_number({3, 3, 3, 3}, group_words, std::string("null"));
    const Fst digits = spell_digits({"null", "eins", "zwei", "drei", "vier", "fünf", "sechs", "sieben", "acht", "neun"}, " ");
    const Fst written = compose(ungroup(accept("."), 12), integer) | cross("0", "null");
    const Fst long_digits = compose(digit_string(13, 40), digits);
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, "minus", " "),
        decimal_rule(compose(ungroup(accept("."), 12), integer) | cross("0", "null"), compose(digit_string(1, 40), digits),
                     ",", "minus", "Komma", " "),
    };
    return {"de", spaced_classifier(rules), verbalizer(rules), std::nullopt};
}

}  // namespace textnorm::grammar
