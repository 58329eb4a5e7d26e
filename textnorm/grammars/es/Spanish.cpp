// Spanish numbers: "veintiuno", "cien", "ciento cinco", "mil", "un millón", "dos millones"; "un" and
// "veintiún" before "mil", "millón" and "millones"; grouping with "."; decimals with ",".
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

}  // namespace

Language spanish(const std::filesystem::path&) {
    const Fst integer = read_number({3, 3, 3, 3}, group_words, std::string("cero"));
    const Fst digits = spell_digits({"cero", "uno", "dos", "tres", "cuatro", "cinco", "seis", "siete", "ocho", "nueve"}, " ");
    const Fst written = compose(ungroup(accept("."), 12), integer) | cross("0", "cero");
    const Fst long_digits = compose(digit_string(13, 40), digits);
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, "menos", " "),
        decimal_rule(written, fraction_words(integer, "cero", digits), ",", "menos", "coma", " "),
    };
    return {"es", spaced_classifier(rules), verbalizer(rules), std::nullopt};
}

// French decimals read their fraction the same way.
Fst romance_fraction(const Fst& integer, const std::string& zero_word, const Fst& digits) {
    return fraction_words(integer, zero_word, digits);
}

}  // namespace textnorm::grammar
