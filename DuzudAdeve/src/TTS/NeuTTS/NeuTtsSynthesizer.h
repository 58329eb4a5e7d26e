#pragma once
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/NeuTTS/NeuTtsError.h"
#include "DuzudAdeve/src/TTS/NeuTTS/NeuTtsModels.h"
#include "DuzudAdeve/src/TTS/SplitMix64.h"

namespace DuzudAdeve {

// One text into 24 kHz speech in a built-in speaker's voice: the prompt (Part of NeuTtsPrompt) through
// the prefill once, its caches narrowed into a fresh decode state, tokens drawn one per decode call by
// the seeded top-k sampler (the end token held back for the first 50) until the end token or the
// context's end, then the speech codes through the codec in one call. Everything of one call belongs
// to that call; the model set is only read.
class NeuTtsSynthesizer {
public:
    using SynthesisError = NeuTtsSynthesisError;

    struct Result {
        std::vector<float> samples;  // the codec's output, whole
        int codeCount = 0;           // codes among the drawn tokens, before the codec's limit of 2000
        double prefillSeconds = 0;
        double decodeSeconds = 0;
        int tokenCount = 0;  // tokens drawn, the end token included
        double codecSeconds = 0;
    };

    // The decode state's layers: the real models' unless a test of the rules runs on smaller ones.
    struct CacheShape {
        int layerCount;
        std::int64_t layerElements;
    };
    static constexpr CacheShape modelCache{28, 1048576};  // 4 heads × 2048 positions × 128

    explicit NeuTtsSynthesizer(const NeuTtsModels& models, CacheShape cache = modelCache);

    // A stop ends the call between decode steps (platform::CancellationError).
    Result synthesize(const std::string& text, const std::string& speaker, const std::string& emotion,
                      float temperature, int topK, std::uint64_t seed, std::stop_token stop = {}) const;

    // One token from the k best scores (ties to the earlier index, `excluding` never among them, k below
    // 1 taken as 1), weighted by exp((score - max) / T) with T at least 1e-6, one uniform draw walked
    // over the slots. A draw that lands on an empty slot takes the last filled one; with no admissible
    // score at all `fallback` is returned, so the empty marker never leaves the sampler.
    static int sampleTopK(const std::vector<float>& logits, int k, float temperature, std::optional<int> excluding,
                          int fallback, SplitMix64& rng);

private:
    const NeuTtsModels& models_;
    CacheShape cache_;
};

}  // namespace DuzudAdeve
