/*
 * Picks, from a list of candidate token ids and logits, the highest-scoring one whose text fits a
 * wanted script. A Language maps to a Script; filterTopK looks up each id's piece, strips its
 * word-boundary marks and has matches decode the rest scalar by scalar against that script's
 * ranges. The functions keep no state between calls.
 */
#pragma once
// Stand-in for the package's language vocabulary and script filter until their own module lands;
// only the decoder's candidate filters include it, and it goes away with that landing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/Parakeet/TokenVocabulary.h"

namespace DuzudAdeve {

enum class Script { latin, cyrillic, greek };

enum class Language {
    english, spanish, french, german, italian, portuguese, romanian, dutch, danish, swedish,
    finnish, hungarian, estonian, latvian, lithuanian, maltese, polish, czech, slovak, slovenian,
    croatian, bosnian, russian, ukrainian, belarusian, bulgarian, serbian, greek,
};

inline Script script(Language language) {
    switch (language) {
        case Language::russian:
        case Language::ukrainian:
        case Language::belarusian:
        case Language::bulgarian:
        case Language::serbian: return Script::cyrillic;
        case Language::greek: return Script::greek;
        // A language added to the enum without its own case counts as Latin.
        default: return Script::latin;
    }
}

namespace TokenLanguageFilter {

namespace standin {
inline bool inScript(char32_t c, Script script) {
    auto in = [c](char32_t lo, char32_t hi) { return c >= lo && c <= hi; };
    switch (script) {
        case Script::latin:
            return in(0x20, 0x7F) || in(0xA0, 0x24F) || in(0x300, 0x36F) || in(0x1E00, 0x1EFF);
        case Script::cyrillic:
            // The gaps at 0x41–0x5A and 0x61–0x7A leave out A–Z and a–z, so digits and ASCII
            // punctuation pass while one Latin letter rejects the piece.
            return in(0x20, 0x40) || in(0x5B, 0x60) || in(0x7B, 0x7F) || in(0x400, 0x4FF);
        case Script::greek:
            return in(0x20, 0x40) || in(0x5B, 0x60) || in(0x7B, 0x7F) || in(0x300, 0x3FF) || in(0x1F00, 0x1FFF);
    }
    return false;
}
// Decodes UTF-8; malformed bytes count as a scalar outside every set.
inline bool decodeNext(std::string_view text, std::size_t& i, char32_t& out) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    // The sign test comes first because -1 would wrap in the unsigned sum. On failure `i` stays
    // put, so a caller must stop rather than retry.
    if (extra < 0 || i + extra >= text.size()) return false;
    // Keeps the lead byte's payload bits: for D0 96, 0xD0 & 0x1F = 0x10, then 0x10 << 6 | 0x16 =
    // U+0416.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto n = static_cast<unsigned char>(text[i + k]);
        if ((n & 0xC0) != 0x80) return false;
        c = (c << 6) | (n & 0x3F);
    }
    i += extra + 1;
    out = c;
    return true;
}
}  // namespace standin

// One scalar outside the script fails the whole text; an empty text matches.
inline bool matches(std::string_view text, Script script) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        if (!standin::decodeNext(text, i, c) || !standin::inScript(c, script)) return false;
    }
    return true;
}

// The text with every word-boundary mark U+2581 removed.
inline std::string withoutWordBoundaries(std::string_view piece) {
    static constexpr std::string_view mark = "\xE2\x96\x81";
    std::string out;
    out.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size();) {
        if (piece.substr(i, mark.size()) == mark) {
            i += mark.size();
        } else {
            out.push_back(piece[i++]);
        }
    }
    return out;
}

inline std::optional<std::pair<int, float>> filterTopK(const std::vector<int>& topKIds,
                                                       const std::vector<float>& topKLogits,
                                                       const TokenVocabulary& vocabulary, Script preferredScript) {
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < n; ++j) {
        auto piece = vocabulary.find(topKIds[j]);
        if (piece == vocabulary.end()) continue;
        const std::string text = withoutWordBoundaries(piece->second);
        // A piece of nothing but boundary marks is empty here and stays a candidate in every
        // script.
        if (!text.empty() && !matches(text, preferredScript)) continue;
        // The strict comparison keeps the earlier candidate on a tie.
        if (!best || topKLogits[j] > topKLogits[*best]) best = j;
    }
    if (!best) return std::nullopt;
    // The maximum and the sum below include rejected candidates, so the result is a share of the
    // whole list. `best` being set guarantees element 0.
    float max = topKLogits[0];
    for (std::size_t j = 1; j < n; ++j) max = std::max(max, topKLogits[j]);
    if (!std::isfinite(max)) return std::pair{topKIds[*best], 0.0f};
    double sum = 0;
    // Subtracting the maximum keeps exponents at or below 0, so exp cannot overflow. Logits 2, 1,
    // 0 with the second chosen give 0.368 / 1.503 ≈ 0.245.
    for (std::size_t j = 0; j < n; ++j) sum += std::exp(static_cast<double>(topKLogits[j]) - max);
    // Written negated so that a NaN sum also ends here, with the token kept at confidence 0.
    if (!(sum > 0)) return std::pair{topKIds[*best], 0.0f};
    const auto probability = static_cast<float>(std::exp(static_cast<double>(topKLogits[*best]) - max) / sum);
    return std::pair{topKIds[*best], std::clamp(probability, 0.0f, 1.0f)};
}

}  // namespace TokenLanguageFilter

}  // namespace DuzudAdeve
