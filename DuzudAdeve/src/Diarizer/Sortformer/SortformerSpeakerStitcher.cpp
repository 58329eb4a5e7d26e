/*
 * Matches the speaker slots of a new window to the global slots by their activity in shared
 * frames. It sums the products of each slot pair into a matrix, scores every permutation against
 * it, and inverts the best one so that the result is indexed by window slot.
 */
#include "DuzudAdeve/src/Diarizer/Sortformer/SortformerSpeakerStitcher.h"

#include <limits>
#include <numeric>

namespace DuzudAdeve::SortformerSpeakerStitcher {

std::vector<int> alignment(const std::vector<float>& global, const std::vector<float>& window, int frames,
                           int numSpeakers) {
    const auto S = static_cast<std::size_t>(numSpeakers > 0 ? numSpeakers : 0);
    std::vector<int> identity(S);
    std::iota(identity.begin(), identity.end(), 0);
    if (frames <= 0 || S == 0) return identity;
    const auto F = static_cast<std::size_t>(frames);
    // Checked before the raw pointer reads below, which rely on F * S values on both sides.
    if (global.size() < F * S || window.size() < F * S) return identity;

    std::vector<float> similarity(S * S, 0.0f);  // row: global slot, column: window slot
    for (std::size_t f = 0; f < F; ++f) {
        const float* g = global.data() + f * S;
        const float* w = window.data() + f * S;
        for (std::size_t gs = 0; gs < S; ++gs) {
            const float a = g[gs];
            if (a == 0.0f) continue;
            float* row = similarity.data() + gs * S;
            for (std::size_t ws = 0; ws < S; ++ws) {
                const float product = a * w[ws];
                row[ws] = row[ws] + product;
            }
        }
    }

    float bestScore = -std::numeric_limits<float>::max();
    std::vector<int> best = identity;
    std::vector<int> order = identity;
    // The search visits S! orderings, 24 for four slots, so its cost climbs steeply with more
    // speakers.
    permute(order, 0, [&](const std::vector<int>& candidate) {
        float score = 0.0f;
        for (std::size_t gs = 0; gs < S; ++gs) score += similarity[gs * S + static_cast<std::size_t>(candidate[gs])];
        // The strict comparison keeps the earliest of equal scores. Identity is visited first, so
        // an overlap with no activity leaves the slots unchanged.
        if (score > bestScore) {
            bestScore = score;
            best = candidate;
        }
    });
    std::vector<int> result(S);
    // best maps global to window, the result window to global: best {2, 0, 1} becomes {1, 2, 0}.
    for (std::size_t gs = 0; gs < S; ++gs) result[static_cast<std::size_t>(best[gs])] = static_cast<int>(gs);
    return result;
}

}  // namespace DuzudAdeve::SortformerSpeakerStitcher
