/*
 * Cuts a text at each separator, scanning from left to right.
 */
#include "LorvanCore/Polishing/TextPieces.h"

namespace LorvanCore {

std::vector<std::string> TextPieces::split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            // Runs even when nothing is left: "a," split at a comma gives "a" and an empty piece.
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

}  // namespace LorvanCore
