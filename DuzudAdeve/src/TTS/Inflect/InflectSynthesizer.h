#pragma once
// One chunk of interspersed phoneme ids to 24 kHz samples: the encoder's statistics and log-durations,
// whole frame counts, the smallest bucket that holds them, a seeded latent, the bucket's synthesizer, then
// trim, 5-ms fades and clamp. Holds no state between calls: calls may overlap. Private to the family.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DuzudAdeve/TTS/Inflect/InflectVariant.h"
#include "DuzudAdeve/src/TTS/Inflect/InflectModelStore.h"
#include "DuzudAdeve/src/TTS/SplitMix64.h"
#include "platform/neural/FeatureProvider.h"

namespace DuzudAdeve {

// Standard normal values in pairs (Box-Muller over SplitMix64's top 24 bits), the sine kept for the next
// request. A seed of 0 stands for 0x9E3779B97F4A7C15.
class InflectNormalSampler {
public:
    explicit InflectNormalSampler(std::uint64_t seed) : generator_(seed == 0 ? 0x9E3779B97F4A7C15ULL : seed) {}
    float next();

private:
    float uniform();
    SplitMix64 generator_;
    std::optional<float> spare_;
};

class InflectSynthesizer {
public:
    struct Output {
        std::vector<float> samples;
        long long frames = 0;
        int bucket = 0;
    };

    InflectSynthesizer(std::shared_ptr<InflectModelStore> store, InflectVariant variant)
        : store_(std::move(store)), variant_(variant) {}

    Output synthesize(const std::vector<std::int32_t>& tokens, float noiseScale, float speed,
                      std::uint64_t noiseSeed) const;

    // The named output as floats (float16 widened with every NaN quiet, float64 narrowed); at least
    // `minimum` values. Throws predictionFailed otherwise.
    static std::vector<float> floats(const platform::FeatureMap& outputs, const std::string& name, std::size_t minimum);

private:
    std::shared_ptr<InflectModelStore> store_;
    InflectVariant variant_;
};

}  // namespace DuzudAdeve
