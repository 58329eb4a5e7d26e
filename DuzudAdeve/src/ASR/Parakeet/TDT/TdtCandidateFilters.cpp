// The decoder's candidate filters: the script of the requested language, and for French the
// English word pieces its joint network tends to prefer.
#include <cmath>

#include "DuzudAdeve/ASR/Parakeet/TDT/TdtDecoderV3.h"

namespace DuzudAdeve {

// applyEnglishBlocklist() uses this set twice: to decide whether a label needs replacing and to
// rule out replacements. It is built once, on the first call.
const std::unordered_set<int>& TdtDecoderV3::englishBlocklistIds() {
    static const std::unordered_set<int> ids{506,  1502, 575,  1976, 2530, 1180, 3247, 1868, 1050, 7603, 1974,
                                             5831, 1647, 3109, 924,  4020, 4250, 1714, 4908, 4223, 6167, 2783,
                                             4396, 3357, 4611, 3470, 6843, 4333, 4980, 1491, 3592, 2681, 1960,
                                             547,  2336, 750,  1842, 3285, 3629, 1103, 4384, 1535, 4421, 5726};
    return ids;
}

// Label and score change together, and only when the label's text fails the wanted script and a
// candidate in that script is found. In the other cases both keep their values.
void TdtDecoderV3::tokenLanguageFilter(int& label, float& score, const std::optional<std::vector<int>>& topKIds,
                                       const std::optional<std::vector<float>>& topKLogits,
                                       std::optional<Language> language, const TokenVocabulary* vocabulary,
                                       int blankId) {
    if (label == blankId || !language || !vocabulary || !topKIds || !topKLogits) return;
    if (topKIds->empty() || vocabulary->empty()) return;
    auto piece = vocabulary->find(label);
    if (piece == vocabulary->end()) return;
    const std::string text = TokenLanguageFilter::withoutWordBoundaries(piece->second);
    const Script wanted = script(*language);
    // A piece that is nothing but word boundaries has no script to judge, so it stays.
    if (text.empty() || TokenLanguageFilter::matches(text, wanted)) return;

    auto best = TokenLanguageFilter::filterTopK(*topKIds, *topKLogits, *vocabulary, wanted);
    if (!best) return;
    label = best->tokenId;
    score = std::isfinite(best->probability) ? std::clamp(best->probability, 0.0f, 1.0f) : 0.0f;
}

void TdtDecoderV3::applyEnglishBlocklist(int& label, float& score, const std::vector<int>& topKIds,
                                         const std::vector<float>& topKLogits, const TokenVocabulary& vocabulary,
                                         int blankId) {
    const auto& blocklist = englishBlocklistIds();
    if (label == blankId || !blocklist.contains(label)) return;
    // Ids and logits pair up by position, so entries past the shorter list are ignored.
    const std::size_t n = std::min(topKIds.size(), topKLogits.size());
    if (n == 0) return;

    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < n; ++j) {
        const int candidate = topKIds[j];
        // Blank is no replacement, as it would turn a spoken token into silence.
        if (candidate == blankId || blocklist.contains(candidate)) continue;
        auto piece = vocabulary.find(candidate);
        if (piece == vocabulary.end()) continue;
        const std::string text = TokenLanguageFilter::withoutWordBoundaries(piece->second);
        if (!text.empty() && !TokenLanguageFilter::matches(text, Script::latin)) continue;
        // The strict comparison keeps the earlier candidate when two logits are equal.
        if (!best || topKLogits[j] > topKLogits[*best]) best = j;
    }
    if (!best) return;

    // The winner's share of the softmax over every offered candidate.
    float max = topKLogits[0];
    // Subtracting the largest logit keeps each exponent at or below zero, so exp cannot overflow.
    // For logits 2, 1 and 0 with the first one blocked, the weights are 1, 0.368 and 0.135, their
    // sum is 1.503, and the winner scores 0.368 / 1.503 = 0.245.
    for (std::size_t j = 1; j < topKLogits.size(); ++j) max = std::max(max, topKLogits[j]);
    double sum = 0;
    for (float logit : topKLogits) sum += std::exp(static_cast<double>(logit) - max);
    label = topKIds[*best];
    score = sum > 0 ? static_cast<float>(std::exp(static_cast<double>(topKLogits[*best]) - max) / sum) : 0.0f;
}

}  // namespace DuzudAdeve
