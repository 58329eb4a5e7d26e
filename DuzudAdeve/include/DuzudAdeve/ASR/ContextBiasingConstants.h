#pragma once
#include <cstdint>

namespace DuzudAdeve {

// The tuning numbers of vocabulary boosting in one place. Five can be overridden from the
// environment; those are read anew on every access, and a value that does not parse gives the default.
struct ContextBiasingConstants {
    ContextBiasingConstants() = delete;

    struct VocabSizeConfig {
        float minSimilarity = 0;
        float cbw = 0;
        bool operator==(const VocabSizeConfig&) const = default;
    };

    static constexpr int wildcardTokenId = -1;
    static constexpr int defaultBlankId = 1024;
    static constexpr float defaultMinSpotterScore = -15.0f;
    static constexpr float defaultMinVocabCtcScore = -12.0f;
    static constexpr float ctcTemperature = 1.0f;
    static constexpr float blankBias = 0.0f;
    static constexpr float minSimilarityFloor = 0.5f;
    static constexpr float defaultMinSimilarity = 0.52f;
    static constexpr float defaultMinCombinedConfidence = 0.54f;
    static constexpr float lengthRatioThreshold = 0.75f;
    static constexpr float shortWordSimilarity = 0.8f;
    static constexpr float stopwordSpanSimilarity = 0.85f;
    static constexpr float defaultCbw = 3.0f;
    static constexpr float defaultAlpha = 0.5f;
    static constexpr double defaultMarginSeconds = 0.1;
    static constexpr int largeVocabThreshold = 10;
    static constexpr int extraLargeVocabThreshold = 100;
    static constexpr int baselineTokenCountForThreshold = 3;
    static constexpr float thresholdRelaxationPerToken = 1.0f;
    static constexpr int defaultReferenceTokenCount = 3;
    static constexpr bool defaultUseAdaptiveThresholds = true;
    static constexpr int shortWordMaxLength = 4;
    static constexpr bool useBkTree = false;
    static constexpr int bkTreeMaxDistance = 3;

    // The least similarity of a spotter rescue over one word and over several, when the environment sets none.
    static constexpr float spotterRescueMinSimilarityFloor = 0.3f;
    static constexpr float spotterRescueMultiWordMinSimilarityFloor = 0.5f;

    static constexpr const char* taperPivotVariable = "VIREL_CBW_TAPER_PIVOT";
    static constexpr const char* taperExponentVariable = "VIREL_CBW_TAPER_EXP";
    static constexpr const char* spotterMinSimilarityVariable = "VIREL_SPOTTER_MIN_SIM";
    static constexpr const char* spotterMultiWordMinSimilarityVariable = "VIREL_SPOTTER_MIN_SIM_MULTI";
    static constexpr const char* spotterRescueVariable = "VIREL_SPOTTER_RESCUE";

    static std::int64_t defaultShortTermCbwTaperPivot();
    static float defaultShortTermCbwTaperExponent();
    static float defaultSpotterRescueMinSimilarity();
    static float defaultSpotterRescueMultiWordMinSimilarity();
    static bool defaultSpotterRescueEnabled();

    static VocabSizeConfig rescorerConfig(int forVocabSize);
};

}  // namespace DuzudAdeve
