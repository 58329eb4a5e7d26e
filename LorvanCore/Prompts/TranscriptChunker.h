#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// Cuts a long plain-text transcript into pieces that fit one language-model request, breaking inside a
// line only when that line alone is too long. Lengths are user-perceived characters; a line ends at any
// of U+000A to U+000D, U+0085, U+2028 and U+2029 (so CR LF leaves an empty line between them).
struct TranscriptChunker {
    TranscriptChunker() = delete;

    // Chunks of at most `limit` characters (a limit below 1 counts as 1), lines joined by one line feed,
    // empty lines dropped; a text without any non-empty line comes back whole as the only chunk.
    static std::vector<std::string> split(std::string_view text, long limit);
    // The text without its trailing lines that are empty or only say "none"/"keine" (ignoring case and
    // surrounding spaces, periods, asterisks, hyphens and tabs), trimmed of white space at both ends.
    static std::string stripTrailingEmptyMarker(std::string_view text);

    // The lines of `text` at every line break above, views into `text`.
    static std::vector<std::string_view> lines(std::string_view text);
};

}  // namespace LorvanCore
