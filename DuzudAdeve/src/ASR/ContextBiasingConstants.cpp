#include "DuzudAdeve/ASR/ContextBiasingConstants.h"

#include "DuzudAdeve/Shared/TextValue.h"

namespace DuzudAdeve {

std::int64_t ContextBiasingConstants::defaultShortTermCbwTaperPivot() {
    return TextValue::integer(taperPivotVariable).value_or(1);
}

float ContextBiasingConstants::defaultShortTermCbwTaperExponent() {
    return TextValue::floatingPoint(taperExponentVariable).value_or(2.0f);
}

float ContextBiasingConstants::defaultSpotterRescueMinSimilarity() {
    return TextValue::floatingPoint(spotterMinSimilarityVariable).value_or(0.0f);
}

float ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity() {
    return TextValue::floatingPoint(spotterMultiWordMinSimilarityVariable).value_or(0.0f);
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
