// The catalogue's engines: each variant's recogniser made from what the catalogue says of it. Apart from
// the catalogue, which names the families only by their configurations.
#include <memory>
#include <optional>
#include <string_view>

#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/StreamingUnifiedAsrManager.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedAsrManager.h"
#include "DuzudAdeve/ASR/Streaming/StreamingModelVariant.h"

namespace DuzudAdeve::StreamingModelVariants {

std::shared_ptr<StreamingAsrManager> createManager(StreamingModelVariant variant,
                                                   const std::optional<platform::ModelConfiguration>& configuration) {
    const auto given = configuration.value_or(platform::ModelConfiguration{});
    switch (engineFamily(variant)) {
        case StreamingEngineFamily::parakeetEou:
            return std::make_shared<StreamingEouAsrManager>(StreamingEouConfig{
                .chunkSize = *eouChunkSize(variant), .eouDebounceMs = 1280, .debugFeatures = false, .modelConfiguration = given});
        case StreamingEngineFamily::nemotron:
            return std::make_shared<StreamingNemotronAsrManager>(
                StreamingNemotronOptions{.requestedChunkSize = nemotronChunkSize(variant), .modelConfiguration = given});
        case StreamingEngineFamily::parakeetUnified:
            break;
    }
    // The offline engine has no streaming geometry of its own but is built with the 70/13/13 one.
    if (const auto geometry = unifiedConfig(variant)) {
        return std::make_shared<StreamingUnifiedAsrManager>(given, *geometry, UnifiedEncoderPrecision::int8);
    }
    return std::make_shared<UnifiedAsrManager>(given, UnifiedConfig::published(70, 13, 13), UnifiedEncoderPrecision::int8);
}

std::shared_ptr<StreamingAsrManager> createManager(std::string_view raw) {
    const auto variant = fromRawValue<StreamingModelVariant>(raw);
    return variant ? createManager(*variant) : nullptr;
}

}  // namespace DuzudAdeve::StreamingModelVariants
