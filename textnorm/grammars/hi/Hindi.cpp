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
    const Fst to_ascii = star(string_map(devanagari) | cross(",", ","));
    const Fst d = digit();
    const Fst lead = range(U'1', U'9') + repeat(d, 0, 1);
    Fst indian = nothing();
    for (int pairs = 1; pairs <= 4; ++pairs) {
        Fst g = lead;
        for (int i = 1; i < pairs; ++i) g = g + remove(accept(",")) + d + d;
        indian = indian | (g + remove(accept(",")) + d + d + d);
    }
    const Fst grouped = compose(to_ascii, optimize(ungroup(accept(","), 12) | indian));
    // Optimised once here: both rules below hold it, and optimising it inside them costs far more.
    const Fst written = optimize(compose(grouped, integer) | cross("0", "शून्य") | cross("०", "शून्य"));
    const Fst long_digits = compose(compose(to_ascii, digit_string(13, 40)), digits);
    const Fst fraction = compose(compose(to_ascii, digit_string(1, 40)), digits);
    const std::vector<ClassRule> rules{
        cardinal_rule(written | long_digits, "ऋण", " "),
        decimal_rule(written, fraction, ".", "ऋण", "दशमलव", " "),
    };
    return {"hi", spaced_classifier(rules), verbalizer(rules), close_up_punctuation(".,;:!?)]}\"'।॥")};
}

}  // namespace textnorm::grammar
