#pragma once
#include <cstddef>
#include <vector>

#include "DuzudAdeve/src/TTS/SplitMix64.h"

namespace DuzudAdeve::ChatterboxSampler {

// One speech token from one row of guided logits: repetition penalty over the distinct ids of
// `generated` (when not exactly 1), temperature (floored at 1e-6, when not exactly 1), softmax, min-p
// (when > 0), top-p (when < 1), then one uniform draw walked over the probabilities in id order.
// `logits` is changed in place; `rng` advances by exactly one draw.
int sample(std::vector<float>& logits, const std::vector<int>& generated, float temperature, float repetitionPenalty,
           float minP, float topP, SplitMix64& rng);

// The flow and vocoder noise of this family: a Gaussian value from two uniforms (Box-Muller's cosine
// branch in double precision, the first uniform floored at 1e-12), and a phase in [-c, c) from one,
// c being one unit in the last place below single-precision pi.
float gaussian(SplitMix64& rng);
float phase(SplitMix64& rng);
// `count` Gaussian values written in order.
void fillGaussian(float* to, std::size_t count, SplitMix64& rng);

inline constexpr float phaseBound = 3.1415925f;

}  // namespace DuzudAdeve::ChatterboxSampler
