// French numbers in the traditional spelling: "vingt et un", "soixante et onze", "quatre-vingts",
// "deux cents", "mille", "un million"; groups of three separated by blanks; decimals with ",".
#include "textnorm/grammars/common/Languages.h"

namespace textnorm::grammar {

Fst romance_fraction(const Fst& integer, const std::string& zero_word, const Fst& digits);

namespace {

const char* const kUnits[] = {"",       "un",      "deux",     "trois",    "quatre",   "cinq",     "six",
                              "sept",   "huit",    "neuf",     "dix",      "onze",     "douze",    "treize",
                              "quatorze", "quinze", "seize",   "dix-sept", "dix-huit", "dix-neuf"};
const char* const kTens[] = {"", "", "vingt", "trente", "quarante", "cinquante", "soixante"};

std::string below_hundred(int r) {
    if (r < 20) return kUnits[r];
    if (r < 70) {
        const int t = r / 10, u = r % 10;
        if (u == 0) return kTens[t];
        if (u == 1) return std::string(kTens[t]) + " et un";
        return std::string(kTens[t]) + "-" + kUnits[u];
    }
    if (r < 80) return r == 71 ? "soixante et onze" : std::string("soixante-") + kUnits[r - 60];
    if (r == 80) return "quatre-vingts";
    return std::string("quatre-vingt-") + kUnits[r - 80];
}

// 1 to 999; `before_thousand` drops the plural s of "quatre-vingts" and "cents" ("deux cent mille").
std::string words(int v, bool before_thousand) {
    const int h = v / 100, r = v % 100;
    std::string s;
    if (h == 1) s = "cent";
    if (h > 1) s = std::string(kUnits[h]) + (r == 0 && !before_thousand ? " cents" : " cent");
    if (r) {
        std::string rest = below_hundred(r);
        if (before_thousand && r == 80) rest = "quatre-vingt";
        s += (s.empty() ? "" : " ") + rest;
    }
    return s;
}

std::string group_words(const Group& g) {
    if (g.value == 0) return "";
    const std::string space = g.leading ? "" : " ";
    switch (g.position) {
        case 0: return space + words(g.value, false);
        case 1: return space + (g.value == 1 ? "mille" : words(g.value, true) + " mille");
        case 2: return space + (g.value == 1 ? "un million" : words(g.value, false) + " millions");
        default: return space + (g.value == 1 ? "un milliard" : words(g.value, false) + " milliards");
    }
}

}  // namespace

Language french(const std::filesystem::path&) {
    const Fst integer = read_number({3, 3, 3, 3}, group_words, std::string("zéro"));
    const Fst digits = spell_digits({"zéro", "un", "deux", "trois", "quatre", "cinq", "six", "sept", "huit", "neuf"}, " ");
    const Fst written = compose(ungroup(chars(" \u00A0\u202F"), 12), integer) | cross("0", "zéro");
    const Fst long_digits = compose(digit_string(13, 40), digits);
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, "moins", " "),
        decimal_rule(written, romance_fraction(integer, "zéro", digits), ",", "moins", "virgule", " "),
    };
    return {"fr", spaced_classifier(rules), verbalizer(rules), std::nullopt};
}

}  // namespace textnorm::grammar
