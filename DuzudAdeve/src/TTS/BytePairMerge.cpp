/*
 * Breaks a piece of text into byte-pair symbols. Each byte is first written as a printable
 * character from a fixed table, then neighbouring symbols are joined by rank until no ranked pair
 * is left. Joining only concatenates, so the symbols put together still spell the mapped text.
 */
#include "DuzudAdeve/src/TTS/BytePairMerge.h"

#include <optional>

namespace DuzudAdeve {

std::vector<std::string> mergeBytePairs(std::vector<std::string> symbols,
                                        const std::unordered_map<std::string, int>& ranks) {
    std::string key;
    while (symbols.size() >= 2) {
        std::optional<std::size_t> best;
        int bestRank = 0;
        for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
            key.assign(symbols[i]).append(" ").append(symbols[i + 1]);
            auto found = ranks.find(key);
            if (found == ranks.end()) continue;
            // The strict comparison keeps the leftmost pair on equal ranks. With "o w" ranked 0
            // and "l o" ranked 1, the symbols l, o, w become l, ow, and the next pass looks up "l
            // ow".
            if (!best || found->second < bestRank) {
                best = i;
                bestRank = found->second;
            }
        }
        if (!best) break;
        symbols[*best] += symbols[*best + 1];
        symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(*best) + 1);
    }
    return symbols;
}

}  // namespace DuzudAdeve

namespace DuzudAdeve {

const std::array<std::string, 256>& byteLevelCharacters() {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> characters;
        auto utf8 = [](unsigned code) {
            std::string out;
            if (code < 0x80) {
                out += static_cast<char>(code);
            } else {
                // Two bytes are enough, as the highest code used is U+0143, for byte 173. U+0120
                // becomes C4 A0.
                out += static_cast<char>(0xC0 | (code >> 6));
                out += static_cast<char>(0x80 | (code & 0x3F));
            }
            return out;
        };
        unsigned next = 0x100;
        for (unsigned b = 0; b < 256; ++b) {
            const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
            characters[b] = utf8(printable ? b : next++);
        }
        return characters;
    }();
    return table;
}

std::vector<std::string> byteLevelSymbols(std::string_view piece, const std::unordered_map<std::string, int>& ranks) {
    const auto& characters = byteLevelCharacters();
    std::vector<std::string> symbols;
    symbols.reserve(piece.size());
    // Reading as unsigned char keeps bytes above 127 from becoming negative indexes.
    for (unsigned char byte : piece) symbols.push_back(characters[byte]);
    return mergeBytePairs(std::move(symbols), ranks);
}

}  // namespace DuzudAdeve
