#pragma once
#include <optional>
#include <string>

#include "DuzudAdeve/ModelHub/ModelNames.h"

namespace DuzudAdeve {

// Settings of the streaming Sortformer diarizer. The chunk, FIFO and speaker-cache geometry must be
// that of the model bundle it loads (the model's input shapes are fixed by it): build it from the
// preset of the bundle's variant.
struct SortformerConfig {
    using Variant = ModelNames::Sortformer::Variant;
    using ModelPrecision = ModelNames::Sortformer::ModelPrecision;

    // What the caller chooses; the defaults are those of the fields below.
    struct Arguments {
        std::optional<Variant> modelVariant;
        ModelPrecision precision = ModelPrecision::fp16;
        int chunkLen = 6;
        int chunkLeftContext = 1;
        int chunkRightContext = 7;
        int fifoLen = 40;
        int spkcacheLen = 188;
        int spkcacheUpdatePeriod = 31;
        float silenceThreshold = 0.2f;
        int spkcacheSilFramesPerSpk = 3;
        float predScoreThreshold = 0.25f;
        float scoresBoostLatest = 0.05f;
        float strongBoostRate = 0.75f;
        float weakBoostRate = 1.5f;
        float minPosScoresRate = 0.5f;
        bool debugMode = false;
    };

    // Normalises: chunkLen at least 1; spkcacheLen at least (spkcacheSilFramesPerSpk + 1) x 4;
    // spkcacheUpdatePeriod within [chunkLen, fifoLen + chunkLen].
    explicit SortformerConfig(const Arguments& arguments);

    // The bundle this configuration belongs to; none for a hand-made configuration.
    const std::optional<Variant>& modelVariant() const { return modelVariant_; }
    ModelPrecision precision = ModelPrecision::fp16;
    static constexpr int numSpeakers = 4;
    static constexpr int preEncoderDims = 512;
    static constexpr int subsamplingFactor = 8;
    int chunkLen = 6;
    int chunkLeftContext = 1;
    int chunkRightContext = 7;
    int fifoLen = 40;
    int spkcacheLen = 188;
    int spkcacheUpdatePeriod = 31;
    int spkcacheSilFramesPerSpk = 3;
    bool debugMode = false;
    static constexpr int sampleRate = 16000;
    static constexpr int melWindow = 400;
    static constexpr int melStride = 160;
    static constexpr int melFeatures = 128;
    float silenceThreshold = 0.2f;
    float predScoreThreshold = 0.25f;
    float scoresBoostLatest = 0.05f;
    float strongBoostRate = 0.75f;
    float weakBoostRate = 1.5f;
    float minPosScoresRate = 0.5f;
    static constexpr int maxIndex = 99999;

    float frameDurationSeconds() const;
    // Mel frames of one model chunk, context included.
    int chunkMelFrames() const { return (chunkLen + chunkLeftContext + chunkRightContext) * subsamplingFactor; }
    // Mel frames by which consecutive chunks advance.
    int coreFrames() const { return chunkLen * subsamplingFactor; }

    // Same model input shapes: equal chunkMelFrames, fifoLen and spkcacheLen.
    bool isCompatible(const SortformerConfig& other) const;

    // One preset per streaming bundle of the hub.
    static const SortformerConfig& fastV2();
    static const SortformerConfig& fastV2_1();
    static const SortformerConfig& balancedV2();
    static const SortformerConfig& balancedV2_1();
    static const SortformerConfig& highContextV2();
    static const SortformerConfig& highContextV2_1();
    static const SortformerConfig& efficientV2_1();
    static const SortformerConfig& defaultConfig();  // equal to fastV2_1

    bool operator==(const SortformerConfig&) const = default;

private:
    std::optional<Variant> modelVariant_;
};

// The presets beside the hub's names of the Sortformer bundles.
namespace ModelNames::Sortformer {
// The configuration preset of the variant's bundle.
const SortformerConfig& defaultConfiguration(Variant variant);
// Whether a configuration gives the variant's model the input shapes it was built for.
bool isCompatible(Variant variant, const SortformerConfig& config);
// None when the configuration names no variant.
std::optional<std::string> bundle(const SortformerConfig& config);
}  // namespace ModelNames::Sortformer

}  // namespace DuzudAdeve
