#include "DuzudAdeve/ASR/ContextBiasingConstants.h"

#include "DuzudAdeve/Shared/TextValue.h"

namespace DuzudAdeve {

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot() {
    return TextValue::integer(taperPivotVariable).value_or(1);
}

float ContextBiasingConstants::defaultShortTermCbwTaperExponent() {
    return TextValue::floatingPoint(taperExponentVariable).value_or(2.0f);
}

// A spotter hit replaces words only when it is spelled somewhat like them: with no floor, any term the
// spotter finds near the words ("Quixotic" over "big cat") could take their place. The floors are the
// boosting session's own.
float ContextBiasingConstants::defaultSpotterRescueMinSimilarity() {
    return TextValue::floatingPoint(spotterMinSimilarityVariable).value_or(spotterRescueMinSimilarityFloor);
}

float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity() {
    return TextValue::floatingPoint(spotterMultiWordMinSimilarityVariable).value_or(spotterRescueMultiWordMinSimilarityFloor);
}

bool ContextBiasingConstants::defaultSpotterRescueEnabled() {
    return TextValue::switchValue(spotterRescueVariable).value_or(true);
}

ContextBiasingConstants::VocabSizeConfig ContextBiasingConstants::rescorerConfig(int forVocabSize) {
    if (forVocabSize <= largeVocabThreshold) return {0.50f, 4.5f};
    if (forVocabSize <= extraLargeVocabThreshold) return {0.55f, 4.5f};
    return {0.60f, 4.5f};
}

}  // namespace DuzudAdeve
