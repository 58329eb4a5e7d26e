#pragma once
// The grammars of each language, built from the rules under textnorm/grammars/<language>/.
#include <filesystem>

#include "textnorm/grammars/common/Common.h"

namespace textnorm::grammar {

// `sources` is textnorm/grammars/, where the word lists live.
Language german(const std::filesystem::path& sources);
Language english(const std::filesystem::path& sources);
Language spanish(const std::filesystem::path& sources);
Language french(const std::filesystem::path& sources);
Language hindi(const std::filesystem::path& sources);
Language japanese(const std::filesystem::path& sources);
Language chinese(const std::filesystem::path& sources);

// Integer and decimal readers shared by the languages that only differ in their words.
struct NumberWords {
    Fst integer;                // plain digits (grouping already removed) to words, "0" included
    Fst grouped_integer;        // written digits (plain or grouped) to words
    std::string minus_signs = "-\u2212";
};
// cardinal { negative: "true" integer: "…" } and decimal { negative: "true" integer_part: "…"
// fractional_part: "…" } for a language whose verbalizer writes `minus` before a negative number and
// `point` between the parts (`joiner` between the words; empty for the languages written without blanks).
ClassRule cardinal_rule(const Fst& integer_words, const std::string& minus, const std::string& joiner,
                        const std::string& minus_signs = "-\u2212");
ClassRule decimal_rule(const Fst& integer_words, const Fst& fraction_words, const std::string& decimal_mark,
                       const std::string& minus, const std::string& point, const std::string& joiner,
                       const std::string& minus_signs = "-\u2212");

}  // namespace textnorm::grammar
