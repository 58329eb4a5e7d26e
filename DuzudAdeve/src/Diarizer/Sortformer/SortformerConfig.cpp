/*
 * Holds the numeric settings of the streaming model, with a ready-made preset for each variant.
 * The constructor clamps the lengths that depend on one another, so presets and hand-built
 * configurations obey the same limits. Presets are built on first use and then shared by reference
 * for the rest of the program. The functions at the end lead from a variant to its preset and from
 * a configuration to its model's file name.
 */
#include "DuzudAdeve/Diarizer/Sortformer/SortformerConfig.h"

#include <algorithm>

namespace DuzudAdeve {

SortformerConfig::SortformerConfig(const Arguments& a)
    : precision(a.precision),
      chunkLeftContext(a.chunkLeftContext),
      chunkRightContext(a.chunkRightContext),
      fifoLen(a.fifoLen),
      spkcacheSilFramesPerSpk(a.spkcacheSilFramesPerSpk),
      debugMode(a.debugMode),
      silenceThreshold(a.silenceThreshold),
      predScoreThreshold(a.predScoreThreshold),
      scoresBoostLatest(a.scoresBoostLatest),
      strongBoostRate(a.strongBoostRate),
      weakBoostRate(a.weakBoostRate),
      minPosScoresRate(a.minPosScoresRate),
      modelVariant_(a.modelVariant) {
    // Must come before the update period below, which reads the clamped member and not the
    // argument.
    chunkLen = std::max(a.chunkLen, 1);
    // Leaves each speaker its silence frames and at least one more: 3 silence frames and 4
    // speakers would need 16.
    spkcacheLen = std::max(a.spkcacheLen, (a.spkcacheSilFramesPerSpk + 1) * numSpeakers);
    // Kept between one chunk and a full FIFO plus one chunk. For fastV2, min(40 + 6, 31) = 31 and
    // max(6, 31) = 31 leave the period as given; a period of 60 would become 46.
    spkcacheUpdatePeriod = std::max(chunkLen, std::min(a.fifoLen + chunkLen, a.spkcacheUpdatePeriod));
}

float SortformerConfig::frameDurationSeconds() const {
    // The casts keep this from being an integer division, which would drop the fraction: 8 × 160 /
    // 16000 gives 0.08 s, not 0.
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

bool SortformerConfig::isCompatible(const SortformerConfig& other) const {
    // The variant and the score settings are not compared. fastV2 and fastV2_1 therefore match,
    // while fastV2 and balancedV2 differ in fifoLen, 40 against 188.
    return chunkMelFrames() == other.chunkMelFrames() && fifoLen == other.fifoLen && spkcacheLen == other.spkcacheLen;
}

namespace {
SortformerConfig preset(SortformerConfig::Variant variant, int chunkLen, int chunkRightContext, int fifoLen,
                        int spkcacheUpdatePeriod) {
    // Fields not set here keep the defaults of Arguments.
    SortformerConfig::Arguments a;
    a.modelVariant = variant;
    a.chunkLen = chunkLen;
    a.chunkRightContext = chunkRightContext;
    a.fifoLen = fifoLen;
    a.spkcacheUpdatePeriod = spkcacheUpdatePeriod;
    return SortformerConfig(a);
}
using V = SortformerConfig::Variant;
}  // namespace

const SortformerConfig& SortformerConfig::fastV2() {
    static const SortformerConfig c = preset(V::fastV2, 6, 7, 40, 31);
    return c;
}
const SortformerConfig& SortformerConfig::fastV2_1() {
    static const SortformerConfig c = preset(V::fastV2_1, 6, 7, 40, 31);
    return c;
}
const SortformerConfig& SortformerConfig::balancedV2() {
    static const SortformerConfig c = preset(V::balancedV2, 6, 7, 188, 144);
    return c;
}
const SortformerConfig& SortformerConfig::balancedV2_1() {
    static const SortformerConfig c = preset(V::balancedV2_1, 6, 7, 188, 144);
    return c;
}
const SortformerConfig& SortformerConfig::highContextV2() {
    static const SortformerConfig c = preset(V::highContextV2, 340, 40, 40, 340);
    return c;
}
const SortformerConfig& SortformerConfig::highContextV2_1() {
    static const SortformerConfig c = preset(V::highContextV2_1, 340, 40, 40, 340);
    return c;
}
const SortformerConfig& SortformerConfig::efficientV2_1() {
    static const SortformerConfig c = preset(V::efficientV2_1, 25, 7, 40, 31);
    return c;
}
const SortformerConfig& SortformerConfig::defaultConfig() {
    static const SortformerConfig c = preset(V::fastV2_1, 6, 7, 40, 31);
    return c;
}

namespace ModelNames::Sortformer {

const SortformerConfig& defaultConfiguration(Variant variant) {
    switch (variant) {
        case Variant::fastV2:
            return SortformerConfig::fastV2();
        case Variant::fastV2_1:
            return SortformerConfig::fastV2_1();
        case Variant::balancedV2:
            return SortformerConfig::balancedV2();
        case Variant::balancedV2_1:
            return SortformerConfig::balancedV2_1();
        case Variant::highContextV2:
            return SortformerConfig::highContextV2();
        case Variant::highContextV2_1:
            return SortformerConfig::highContextV2_1();
        case Variant::efficientV2_1:
            return SortformerConfig::efficientV2_1();
    }
    // Reached when the value is none of the enumerators above. With no default label in the
    // switch, a compiler can warn about an enumerator that has no case.
    return SortformerConfig::defaultConfig();
}

bool isCompatible(Variant variant, const SortformerConfig& config) {
    return defaultConfiguration(variant).isCompatible(config);
}

std::optional<std::string> bundle(const SortformerConfig& config) {
    if (!config.modelVariant()) return std::nullopt;
    return fileName(*config.modelVariant(), config.precision);
}

}  // namespace ModelNames::Sortformer

}  // namespace DuzudAdeve
