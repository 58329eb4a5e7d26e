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
struct CjkNumbers {
    DigitWords digit_words;
    Fst integer;   // ASCII digits without a leading zero (or "0")
    Fst written;   // ASCII or full-width digits, plain or in "," groups, without a leading zero (or "0")
    Fst small;     // ASCII digits of up to four, without a leading zero (or "0"): ordinals, fractions
    Fst fraction;  // the digits after a point, one by one
    Fst spelled;   // ASCII digits one by one
    std::string words(int n) const;  // n as `written` reads it
};
using CjkClasses = std::function<std::vector<ClassRule>(const CjkNumbers&)>;
Language cjk_language(const std::string& code, const DigitWords& digit_words, const std::string& minus,
                      const CjkClasses& classes);
// The classes Japanese and Chinese share, in their words: "第N" (and "N番目" when `counter` is given),
// "N/D" as denominator `between` numerator, dates with "年月日", "/" or "-" (`years` reads the year, and a
// year alone before "年" is a date when `year_alone`; `day_mark` a second mark of the day after "日", as
// "号"), and h:mm[:ss] with `hour`, "分" and "秒" (minutes
// below ten with a leading "零" when `zero_minutes`).
ClassRule cjk_ordinal(const CjkNumbers& numbers, const std::optional<std::string>& counter);
ClassRule cjk_fraction(const CjkNumbers& numbers, const std::string& between);
ClassRule cjk_date(const CjkNumbers& numbers, const Fst& years, bool year_alone, const std::optional<std::string>& day_mark);
ClassRule cjk_time(const CjkNumbers& numbers, const std::string& hour, bool zero_minutes);

// Telephone numbers: "+49 30 1234567" (the country code read by `country_words`, as a number), "(030)
// 1234567", "030-1234567", "030/123 4567", and where `pairs` "01 23 45 67 89"; each group read by
// `group_words`, the groups parted by commas; seven to fifteen digits.
ClassRule telephone_rule(const Fst& country_words, const Fst& group_words, const std::string& plus_word, bool pairs);
// The words an electronic address is read with.
struct WebWords {
    std::string at, dot, colon, slash, dash, underscore, www;
    std::vector<std::string> digits;
};
// E-mail addresses, and web addresses with a protocol or "www.": runs of letters as the words they spell,
// digits one by one, the marks by name.
ClassRule electronic_rule(const WebWords& words);

// cardinal { negative: "true" integer: "…" } and decimal { negative: "true" integer_part: "…"
// fractional_part: "…" } for a language whose verbalizer writes `minus` before a negative number and
// `point` between the parts (`joiner` between the words; empty for the languages written without blanks).
ClassRule cardinal_rule(const Fst& integer_words, const std::string& minus, const std::string& joiner,
                        const std::string& minus_signs = "-\u2212");
ClassRule decimal_rule(const Fst& integer_words, const Fst& fraction_words, const std::string& decimal_mark,
                       const std::string& minus, const std::string& point, const std::string& joiner,
                       const std::string& minus_signs = "-\u2212");

}  // namespace textnorm::grammar
