#pragma once
// The English number readers every written-to-spoken rule reads numbers through, and the cardinal and
// ordinal rules. Words are separated by single blanks; no hyphen, comma or "and" except where stated.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "textnorm/src/int128.h"

namespace textnorm::tn::en {

// A group of 0 to 1999; empty for 0; 1900 reads nineteen hundred.
std::string chunk_to_words(std::uint32_t n);

// Any signed 64-bit value; "minus " before negative ones.
std::string number_to_words(std::int64_t n);

// The largest value number_to_words_and reads with its group table; rules answer none from here on.
inline constexpr int128::u128 kWordsAndLimit =
    static_cast<int128::u128>(2000) * static_cast<int128::u128>(1'000'000'000'000'000'000ULL);

// Unsigned values below kWordsAndLimit, with "and" after the hundreds of the last group (101 reads one
// hundred and one). Larger values are read without a word table overrun but are no caller's reading.
std::string number_to_words_and(int128::u128 n);

namespace cardinal {
std::optional<std::string> parse(std::string_view text);
}  // namespace cardinal

namespace ordinal {
// The cardinal reading with its last word made ordinal (twenty one gives twenty first).
std::string cardinal_to_ordinal(std::string_view words);
std::string number_to_ordinal_words(std::int64_t n);
std::optional<std::string> parse(std::string_view text);
}  // namespace ordinal

}  // namespace textnorm::tn::en
