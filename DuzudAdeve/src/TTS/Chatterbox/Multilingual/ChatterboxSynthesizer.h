#pragma once
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxFlowStage.h"
#include "DuzudAdeve/src/TTS/Chatterbox/Multilingual/ChatterboxModels.h"
#include "DuzudAdeve/src/TTS/SplitMix64.h"

namespace DuzudAdeve {

// One text in one of the 18 languages into 24 kHz speech in the models' voice: the prompt through the
// prefill model once (a conditional and an unconditional batch row), its caches narrowed into a fresh
// decode state, speech tokens drawn one per decode call with guidance, the alignment analyzer and the
// seeded sampler, then the flow model and the vocoder. Everything of one call belongs to that call;
// the model set is only read.
class ChatterboxSynthesizer {
public:
    using Result = ChatterboxSynthesisResult;

    // The decode state's layers: the real models' unless a test of the rules runs on smaller ones.
    struct CacheShape {
        int layerCount;
        std::int64_t layerElements;
    };
    static constexpr CacheShape modelCache{30, 2097152};  // 2 rows × 16 heads × 1024 positions × 64

    explicit ChatterboxSynthesizer(const ChatterboxModels& models, CacheShape cache = modelCache);

    // A stop ends the call between decode steps (platform::CancellationError).
    Result synthesize(const std::string& text, const std::string& language, float cfgWeight, float temperature,
                      float repetitionPenalty, float minP, float topP, std::uint64_t seed,
                      std::stop_token stop = {}) const;

    // The flow model's mel for the voice's prompt tokens and `speechTokens` (1 <= S, P + S <= 500).
    platform::MultiArray runFlow(const std::vector<int>& speechTokens, SplitMix64& rng) const;
    // The vocoder's samples for the new `melFrames` frames of the flow mel, trimmed, silenced for the
    // first frame and faded in over the second.
    std::vector<float> runVocoder(const platform::MultiArray& mel, int melFrames, SplitMix64& rng) const;

private:
    const ChatterboxModels& models_;
    CacheShape cache_;
};

}  // namespace DuzudAdeve
