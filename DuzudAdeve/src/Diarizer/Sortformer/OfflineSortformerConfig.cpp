/*
 * Checks that a configuration's precision is one of the two that have an offline bundle, and
 * provides one shared preset.
 */
#include "DuzudAdeve/Diarizer/Sortformer/OfflineSortformerConfig.h"

#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"

namespace DuzudAdeve {

void OfflineSortformerConfig::validate() const {
    if (precision != ModelPrecision::fp16 && precision != ModelPrecision::palettized)
        throw SortformerError(SortformerError::Kind::configurationError,
                              "precision " + std::to_string(static_cast<int>(precision)) + " has no offline bundle");
}

const OfflineSortformerConfig& OfflineSortformerConfig::offlineV2_1() {
    // Built once on the first call and kept until the program ends, so callers may hold the
    // reference.
    static const OfflineSortformerConfig config(ModelPrecision::fp16, 100);
    return config;
}

}  // namespace DuzudAdeve
