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

// Japanese and Chinese: numbers differ only in how a digit reads in its place and in the word for minus; the
// digits' own characters, the point "点" and the grouping are the same.
Language cjk_language(const std::string& code, const DigitWords& digit_words, const std::string& minus);

// cardinal { negative: "true" integer: "…" } and decimal { negative: "true" integer_part: "…"
// fractional_part: "…" } for a language whose verbalizer writes `minus` before a negative number and
// `point` between the parts (`joiner` between the words; empty for the languages written without blanks).
ClassRule cardinal_rule(const Fst& integer_words, const std::string& minus, const std::string& joiner,
                        const std::string& minus_signs = "-\u2212");
ClassRule decimal_rule(const Fst& integer_words, const Fst& fraction_words, const std::string& decimal_mark,
                       const std::string& minus, const std::string& point, const std::string& joiner,
                       const std::string& minus_signs = "-\u2212");

}  // namespace textnorm::grammar
