/*
 * Picks, from a recogniser's top candidates, the highest-scoring token written in the preferred
 * script, and gives its probability among those candidates. Each piece loses its word-boundary
 * marks and is then checked code point by code point against the script's ranges.
 */
#include "DuzudAdeve/ASR/TokenLanguageFilter.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/ASR/ASRConstants.h"

namespace DuzudAdeve::TokenLanguageFilter {

namespace {
struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kLatin[] = {{0x20, 0x7F},   {0xA0, 0xFF},   {0x100, 0x17F},
                            {0x180, 0x24F}, {0x300, 0x36F}, {0x1E00, 0x1EFF}};
// The three ASCII ranges take in digits, space and punctuation but leave out A–Z and a–z, so "да!"
// passes as Cyrillic and "да a" does not. Greek is built the same way.
constexpr Range kCyrillic[] = {{0x20, 0x40}, {0x5B, 0x60}, {0x7B, 0x7F}, {0x400, 0x4FF}};
constexpr Range kGreek[] = {{0x20, 0x40}, {0x5B, 0x60}, {0x7B, 0x7F}, {0x300, 0x3FF}, {0x1F00, 0x1FFF}};

std::span<const Range> allowed(Script script) {
    switch (script) {
        case Script::latin:
            return kLatin;
        case Script::cyrillic:
            return kCyrillic;
        case Script::greek:
            return kGreek;
    }
    return {};
}

}  // namespace

std::string withoutWordBoundaries(std::string_view piece) {
    std::string result;
    result.reserve(piece.size());
    const std::string_view mark = ASRConstants::sentencePieceWordBoundary;
    for (std::size_t at = 0; at < piece.size();) {
        if (piece.substr(at, mark.size()) == mark) {
            at += mark.size();
            continue;
        }
        result += piece[at++];
    }
    return result;
}

// Empty text matches any script. Ill-formed UTF-8, for which U8_NEXT gives a negative value,
// matches none.
bool matches(std::string_view text, Script script) {
    const auto ranges = allowed(script);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
        const bool inside = std::any_of(ranges.begin(), ranges.end(), [c](const Range& r) {
            return static_cast<char32_t>(c) >= r.first && static_cast<char32_t>(c) <= r.last;
        });
        if (!inside) return false;
    }
    return true;
}

std::optional<Candidate> filterTopK(std::span<const int> topKIds, std::span<const float> topKLogits,
                                    const std::unordered_map<int, std::string>& vocabulary, Script preferredScript) {
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    if (n == 0) return std::nullopt;

    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < n; ++j) {
        auto piece = vocabulary.find(topKIds[j]);
        if (piece == vocabulary.end()) continue;
        const std::string text = withoutWordBoundaries(piece->second);
        // A piece that held nothing but boundary marks belongs to no script and stays eligible.
        if (!text.empty() && !matches(text, preferredScript)) continue;
        // The strict comparison keeps the earlier candidate on a tie.
        if (!best || topKLogits[j] > topKLogits[*best]) best = j;
    }
    if (!best) return std::nullopt;

    const int id = topKIds[*best];
    const float maxLogit = *std::max_element(topKLogits.begin(), topKLogits.begin() + static_cast<std::ptrdiff_t>(n));
    if (!std::isfinite(maxLogit)) return Candidate{id, 0};
    float sum = 0;
    // A softmax over all n candidates, rejected ones included; subtracting the maximum keeps exp
    // from overflowing. With logits 2 (rejected) and 1 (chosen) the sum is about 1.368 and the
    // probability about 0.27.
    for (std::size_t j = 0; j < n; ++j) sum += std::exp(topKLogits[j] - maxLogit);
    // Written as a negation so that a NaN sum is caught too.
    if (!(sum > 0)) return Candidate{id, 0};
    const float probability = std::exp(topKLogits[*best] - maxLogit) / sum;
    return Candidate{id, std::clamp(probability, 0.0f, 1.0f)};
}

}  // namespace DuzudAdeve::TokenLanguageFilter
