#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// UTF-8 text helpers over ICU. Invalid UTF-8 input is read with replacement characters. ICU counts in
// 32-bit signed integers: a text of 2^31 bytes or more throws std::length_error, never comes back empty.

std::size_t graphemeCount(std::string_view utf8);
std::vector<std::string> graphemes(std::string_view utf8);
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);
std::string foldCase(std::string_view utf8);
// Case and diacritics folded away, without a locale: "Müller" and "MULLER" fold alike.
std::string foldCaseAndDiacritics(std::string_view utf8);
// Sorts by the user's locale, ignoring case but not accents; names equal that way keep their order.
void sortLocalizedCaseInsensitive(std::vector<std::string>& texts);
// The stable order of `texts` as a file browser sorts names in the user's locale: ignoring case, runs
// of digits by their value. Gives the indices of `texts` in that order.
std::vector<std::size_t> localizedStandardOrder(const std::vector<std::string>& texts);
// Canonical composition, so composed and decomposed spellings compare equal.
std::string nfc(std::string_view utf8);
std::string trimmed(std::string_view utf8);  // Unicode white space and newlines at both ends
std::size_t utf16Length(std::string_view utf8);
bool isValidUTF8(std::string_view bytes);
// The text with each invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
std::string withValidUTF8(std::string_view bytes);

// What becomes of one Unicode scalar of a text being cleaned.
enum class ScalarChoice { keep, space, drop };
// The text with each scalar kept, replaced by one space, or dropped, as `choose` says; invalid UTF-8
// reads as U+FFFD first.
std::string choosingScalars(std::string_view utf8, ScalarChoice (*choose)(char32_t));

// Every byte is below 0x80 (the empty text too).
bool isASCII(std::string_view bytes);
// The pieces with `separator` between each two.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);
// The longest run of whole user-perceived characters from the start whose bytes fit in `bytes`.
std::string prefixFittingBytes(std::string_view utf8, std::size_t bytes);

// Throws std::length_error when `bytes` is past what ICU can take (2^31 - 1).
void requireUnicodeLibraryLength(std::size_t bytes);

}  // namespace platform::text
