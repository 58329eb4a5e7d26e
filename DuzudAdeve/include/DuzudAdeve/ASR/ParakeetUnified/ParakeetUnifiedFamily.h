#pragma once
#include <memory>
#include <optional>

#include "DuzudAdeve/ASR/ParakeetUnified/StreamingUnifiedAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedAsrManager.h"

namespace DuzudAdeve {

// The unified streaming recogniser's front door: the configuration validated, an unloaded recogniser
// (loadModels() fetches its encoder and the shared files). A streaming recogniser stands behind no
// shared door: the streaming interface it implements is its door. The offline recogniser is made
// directly (UnifiedAsrManager) or through the streaming-variant catalogue.
struct ParakeetUnifiedFamilyOptions {
    UnifiedConfig config = UnifiedConfig::published(70, 13, 13);
    UnifiedEncoderPrecision encoderPrecision = UnifiedEncoderPrecision::int8;
    std::optional<platform::ModelConfiguration> modelConfiguration;
};

std::unique_ptr<StreamingUnifiedAsrManager> makeParakeetUnifiedFamily(const ParakeetUnifiedFamilyOptions& options);

}  // namespace DuzudAdeve
