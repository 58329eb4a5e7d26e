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
