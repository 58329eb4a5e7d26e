#pragma once
#include <string>
#include <string_view>

namespace LorvanCore::MarkdownSpans {

// The export's inline Markdown rules, each one pass over a block in linear time. Each gives what the ICU
// expression in its comment gives with replaceAll (invalid UTF-8 read as U+FFFD), without the expression's
// search from every start, which took seconds on a few kilobytes of "*a " or "[[[".

// \[([^\]]+)\]\((https?://[^)\s]+)\)  →  <a href="$2">$1</a>
std::string webLinks(std::string_view text);
// \[([^\]]+)\]\((?:scheme|scheme2):[^)\s]*\)  →  $1, for the app's link schemes
std::string withoutLinksOfSchemes(std::string_view text, std::string_view scheme, std::string_view otherScheme);
// \*\*(.+?)\*\*  (or __)  →  <b>$1</b>, `mark` being '*' or '_'
std::string strong(std::string_view text, char mark);
// (?<![*\w])\*(?!\s)(.+?)(?<!\s)\*(?![*\w])  (or _)  →  <i>$1</i>
std::string emphasis(std::string_view text, char mark);

}  // namespace LorvanCore::MarkdownSpans
