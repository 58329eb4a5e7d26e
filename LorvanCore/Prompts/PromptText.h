#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore::PromptText {

// Small text helpers of the prompt builders and reply parsers, over ICU and UTF-8.

// Unicode white space and line breaks at both ends.
std::string_view trimmedView(std::string_view text);
// The first `count` user-perceived characters (the whole text when it is shorter).
std::string graphemePrefix(std::string_view text, std::size_t count);
// The number of user-perceived characters; plain ASCII is counted without a break iterator.
std::size_t characterCount(std::string_view text);
// Lower-cased by the Unicode rules; plain ASCII is lowered byte by byte, with the same result.
std::string lowercased(std::string_view text);
// Whether every user-perceived character of `text` is a single code point without asking ICU: valid UTF-8
// below U+0300 and no CR (nothing there joins its neighbour; CR LF is the one pair).
bool isOneCharacterPerCodePoint(std::string_view text);
// The byte offsets at which the user-perceived characters of `text` begin, then `text.size()`.
std::vector<std::size_t> graphemeBoundaries(std::string_view text);
// The same into a buffer the caller reuses.
void lowercase(std::string_view text, std::string& into);
// Lower-cased, cut at every code point that is neither a letter nor a number, empty pieces dropped.
std::set<std::string> wordSet(std::string_view text);
// The text from the first "{" through the last "}" inclusive; nothing when there is no such pair.
std::optional<std::string_view> braced(std::string_view reply);

}  // namespace LorvanCore::PromptText
