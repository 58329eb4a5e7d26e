#pragma once
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouConfig.h"
#include "DuzudAdeve/ASR/ParakeetUnified/UnifiedConfig.h"
#include "DuzudAdeve/ASR/NemotronStreamingConfig.h"
#include "DuzudAdeve/ASR/StreamingAsrManager.h"
#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/EnumCases.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// The package's streaming recognisers by name: each variant is one engine family with one chunk
// geometry, and builds an unloaded engine of its kind.
enum class StreamingModelVariant {
    parakeetEou160ms,
    parakeetEou320ms,
    parakeetEou1280ms,
    nemotron2240ms,
    nemotron1120ms,
    nemotron560ms,
    parakeetUnified2080ms,
    parakeetUnified1120ms,
    parakeetUnified320ms,
    parakeetUnified640ms,
    parakeetUnifiedOffline15s,
};

enum class StreamingEngineFamily { parakeetEou, nemotron, parakeetUnified };

std::string_view rawValue(StreamingModelVariant variant);  // "parakeet-eou-160ms", "nemotron-560ms", …
std::string_view rawValue(StreamingEngineFamily family);    // "parakeet-eou", "nemotron", "parakeet-unified"

template <>
struct EnumCases<StreamingModelVariant> {
    static constexpr std::array values = {
        StreamingModelVariant::parakeetEou160ms,      StreamingModelVariant::parakeetEou320ms,
        StreamingModelVariant::parakeetEou1280ms,     StreamingModelVariant::nemotron2240ms,
        StreamingModelVariant::nemotron1120ms,        StreamingModelVariant::nemotron560ms,
        StreamingModelVariant::parakeetUnified2080ms, StreamingModelVariant::parakeetUnified1120ms,
        StreamingModelVariant::parakeetUnified320ms,  StreamingModelVariant::parakeetUnified640ms,
        StreamingModelVariant::parakeetUnifiedOffline15s};
};

template <>
struct EnumCases<StreamingEngineFamily> {
    static constexpr std::array values = {StreamingEngineFamily::parakeetEou, StreamingEngineFamily::nemotron,
                                          StreamingEngineFamily::parakeetUnified};
};

namespace StreamingModelVariants {
std::string displayName(StreamingModelVariant variant);  // "Parakeet EOU 120M (160ms)", …
Repo repo(StreamingModelVariant variant);
StreamingEngineFamily engineFamily(StreamingModelVariant variant);
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant);
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant);
// The streaming unified variants' geometry; none for the offline one, whose engine still runs 70/13/13.
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant);

// A new engine for the variant with no models loaded; `configuration` (a default one when none)
// goes to the engine whatever its kind.
std::shared_ptr<StreamingAsrManager> createManager(
    StreamingModelVariant variant, const std::optional<platform::ModelConfiguration>& configuration = std::nullopt);
// createManager with the default configuration for a variant's raw value; null for another text.
std::shared_ptr<StreamingAsrManager> createManager(std::string_view rawValue);
}  // namespace StreamingModelVariants

}  // namespace DuzudAdeve
