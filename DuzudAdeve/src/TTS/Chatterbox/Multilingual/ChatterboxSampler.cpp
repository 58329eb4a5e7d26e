/*
 * Draws speech tokens from guided logits and makes the noise for the later stages, all from the
 * caller's generator. `sample` narrows one probability row stage by stage, rescaling it after a
 * cut so that the next threshold and the final draw work on a sum of 1. The number and order of
 * draws decide what later calls get, so changing either changes the output for a given seed.
 */
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxSampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace DuzudAdeve::ChatterboxSampler {

namespace {

void renormalise(float* p, std::size_t n, float total) {
    // An all-zero row stays as it is instead of being divided by zero.
    if (total <= 0) return;
    for (std::size_t i = 0; i < n; ++i) p[i] /= total;
}

}  // namespace

int sample(std::vector<float>& logits, const std::vector<int>& generated, float temperature, float repetitionPenalty,
           float minP, float topP, SplitMix64& rng) {
    // Plain loops over raw pointers: one linear pass per stage, fast in every build.
    const std::size_t n = logits.size();
    float* l = logits.data();
    if (repetitionPenalty != 1.0f) {
        for (int id : std::set<int>(generated.begin(), generated.end())) {
            if (id < 0 || static_cast<std::size_t>(id) >= n) continue;
            float& v = l[id];
            // With a penalty of 2, a logit of 3 becomes 1.5 and one of -3 becomes -6; dividing the
            // negative one would make it likelier.
            v = v < 0 ? v * repetitionPenalty : v / repetitionPenalty;
        }
    }
    if (temperature != 1.0f && n > 0) {
        const float scale = 1.0f / std::max(temperature, 0.000001f);
        for (std::size_t i = 0; i < n; ++i) l[i] *= scale;
    }

    std::vector<float> probabilities(n);
    float* p = probabilities.data();
    if (n > 0) {
        float m = l[0];
        for (std::size_t i = 1; i < n; ++i) m = std::max(m, l[i]);
        float sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // With the maximum subtracted the largest exponent is 0, so exp cannot overflow.
            p[i] = std::exp(l[i] - m);
            sum += p[i];
        }
        renormalise(p, n, sum);
    }

    if (minP > 0 && n > 0) {
        float top = p[0];
        for (std::size_t i = 1; i < n; ++i) top = std::max(top, p[i]);
        const float floor = minP * top;
        float kept = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] < floor) p[i] = 0;
            kept += p[i];
        }
        renormalise(p, n, kept);
    }

    if (topP < 1.0f && n > 0) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [p](std::size_t a, std::size_t b) { return p[a] > p[b]; });
        float total = 0;
        std::size_t k = 0;
        for (; k < n; ++k) {
            total += p[order[k]];
            if (total >= topP) break;
        }
        // For sorted values 0.5, 0.3, 0.2 and topP 0.7, the total stops at 0.8 with k = 1: two
        // stay and become 0.625 and 0.375.
        for (std::size_t j = k + 1; j < n; ++j) p[order[j]] = 0;
        renormalise(p, n, total);
    }

    float u = static_cast<float>(rng.nextUnit());
    int chosen = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Skipping zeros keeps a cut token from being picked when u is 0.
        if (p[i] <= 0) continue;
        u -= p[i];
        chosen = static_cast<int>(i);
        if (u <= 0) return chosen;
    }
    // Rounding can leave u just above 0; the last token with a probability is then taken, or 0 if
    // there was none.
    return chosen;
}

float gaussian(SplitMix64& rng) {
    // Separate statements fix the order of the two draws. The floor on u1 avoids log(0) and bounds
    // the result at about 7.43 in size.
    const double u1 = rng.nextUnit();
    const double u2 = rng.nextUnit();
    return static_cast<float>(std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))) * std::cos(2.0 * M_PI * u2));
}

float phase(SplitMix64& rng) {
    const auto u = static_cast<float>(rng.nextUnit());
    return (u + u) * phaseBound - phaseBound;
}

void fillGaussian(float* to, std::size_t count, SplitMix64& rng) {
    for (std::size_t i = 0; i < count; ++i) to[i] = gaussian(rng);
}

}  // namespace DuzudAdeve::ChatterboxSampler
