#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxFlowStage.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Nano/ChatterboxNanoModels.h"
#include "DuzudAdeve/src/TTS/SplitMix64.h"

namespace DuzudAdeve {

// One text into 24 kHz speech in the Nano voice: the prompt (conditioning rows, text tokens, the start
// token) through the prefill once, its caches narrowed into a fresh decode state, speech tokens drawn
// one per decode call until the end token, the step limit or the capacity's budget, three silence
// tokens appended, then the capacity's flow model and vocoder. Everything of one call belongs to that
// call; the model set is only read.
class ChatterboxNanoSynthesizer {
public:
    using Result = ChatterboxSynthesisResult;  // tokenCount includes the three silence tokens

    // The decode state's layers: the real models' unless a test of the rules runs on smaller ones.
    struct CacheShape {
        int layerCount;
        std::int64_t layerElements;
    };
    static constexpr CacheShape modelCache{12, 1179648};  // 12 heads × 1536 positions × 64

    explicit ChatterboxNanoSynthesizer(const ChatterboxNanoModels& models, CacheShape cache = modelCache);

    // A stop ends the call between decode steps (platform::CancellationError).
    Result synthesize(const std::string& text, float temperature, int topK, float topP, float repetitionPenalty,
                      std::uint64_t seed, std::stop_token stop = {}) const;

    // One token: temperature (when > 0 and not 1), top-k (equal scores kept, when 0 < topK < count),
    // top-p (when < 1), the repetition penalty over the distinct ids of `generated` (when not 1), then
    // one uniform draw walked over the probabilities in id order. `logits` is changed in place; `rng`
    // advances by exactly one draw.
    static int sample(std::vector<float>& logits, const std::vector<int>& generated, float temperature, int topK,
                      float topP, float repetitionPenalty, SplitMix64& rng);

private:
    const ChatterboxNanoModels& models_;
    CacheShape cache_;
};

}  // namespace DuzudAdeve
