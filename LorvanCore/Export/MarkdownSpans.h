#pragma once
#include <string>
#include <string_view>

namespace LorvanCore::MarkdownSpans {

// The export's removal of the app's own links, one pass over a block in linear time. It gives what the ICU
// expression in its comment gives with replaceAll (invalid UTF-8 read as U+FFFD), without the expression's
// search from every start, which took seconds on a few kilobytes of "[[[".

// \[([^\]]+)\]\((?:scheme|scheme2):[^)\s]*\)  →  $1, for the app's link schemes
std::string withoutLinksOfSchemes(std::string_view text, std::string_view scheme, std::string_view otherScheme);

}  // namespace LorvanCore::MarkdownSpans
