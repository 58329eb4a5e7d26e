#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::text {

// UTF-8 text helpers over ICU. Invalid UTF-8 input is read with replacement characters.

std::size_t graphemeCount(std::string_view utf8);
std::vector<std::string> graphemes(std::string_view utf8);
std::string lowercased(std::string_view utf8);
std::string uppercased(std::string_view utf8);
std::string foldCase(std::string_view utf8);
// Canonical composition, so composed and decomposed spellings compare equal.
std::string nfc(std::string_view utf8);
std::string trimmed(std::string_view utf8);  // Unicode white space and newlines at both ends
std::size_t utf16Length(std::string_view utf8);
bool isValidUTF8(std::string_view bytes);
// The text with each invalid UTF-8 sequence replaced by U+FFFD; valid text comes back unchanged.
std::string withValidUTF8(std::string_view bytes);

}  // namespace platform::text
