/*
 * Splits text into trimmed pieces of at most maxLength graphemes. A window moves over the text; a
 * cut falls after the last space or boundary mark found in it, or at the window's end when there
 * is none, and white space is skipped before the next window.
 */
#include "DuzudAdeve/TTS/FrontEnd/PhonemeChunker.h"

#include <stdexcept>

#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::PhonemeChunker {

const std::unordered_set<std::string>& defaultBoundaryPunctuation() {
    static const std::unordered_set<std::string> set{",", ".", ";", ":", "!", "?", "\u2026", "\u2014"};
    return set;
}

std::vector<std::string> chunk(std::string_view text, int maxLength,
                               const std::unordered_set<std::string>& boundaryPunctuation) {
    // Without this the window would never advance.
    if (maxLength < 1) throw std::invalid_argument("PhonemeChunker::chunk: maxLength must be at least 1");
    const auto characters = platform::text::graphemes(text);
    std::vector<std::string> chunks;
    if (characters.empty()) return chunks;
    const std::size_t max = static_cast<std::size_t>(maxLength);
    const auto appendTrimmed = [&](std::size_t from, std::size_t to) {
        std::string piece;
        for (std::size_t i = from; i < to; ++i) piece += characters[i];
        auto trimmed = platform::text::trimmed(piece);
        // A piece of white space alone is dropped, so no chunk is empty.
        if (!trimmed.empty()) chunks.push_back(std::move(trimmed));
    };
    const std::size_t n = characters.size();
    if (n <= max) {
        appendTrimmed(0, n);
        return chunks;
    }
    const auto isSpace = [&](std::size_t i) { return platform::text::isWhiteSpaceCharacter(characters[i]); };
    std::size_t s = 0;
    while (s < n && isSpace(s)) ++s;
    while (n - s > max) {
        const std::size_t e = s + max;
        std::size_t cut = e;
        // The search stops short of s, so cut is always past s and the loop ends. With "ab cd" and
        // a limit of 4 it finds the space at index 2, cuts at 3 and leaves "ab" and "cd".
        for (std::size_t i = e - 1; i > s; --i) {
            if (isSpace(i) || boundaryPunctuation.contains(characters[i])) {
                cut = i + 1;
                break;
            }
        }
        appendTrimmed(s, cut);
        s = cut;
        while (s < n && isSpace(s)) ++s;
    }
    if (s < n) appendTrimmed(s, n);
    return chunks;
}

}  // namespace DuzudAdeve::PhonemeChunker
