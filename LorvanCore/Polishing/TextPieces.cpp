#include "LorvanCore/Polishing/TextPieces.h"

namespace LorvanCore {

std::vector<std::string> TextPieces::split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string TextPieces::join(const std::vector<std::string>& pieces, std::string_view separator) {
    std::size_t size = 0;
    for (const auto& p : pieces) size += p.size() + separator.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += separator;
        out += pieces[i];
    }
    return out;
}

}  // namespace LorvanCore
