/*
 * Derives settings from the language and the compute unit choices: pack folder, layer count, and
 * the units each model finally runs on. Unset units stay unset until `resolved` replaces them, and
 * the hash keeps that difference.
 */
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsComputeUnits.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"

namespace DuzudAdeve {

std::string repoSubdirectory(PocketTtsLanguage language) { return "v2.1/" + std::string(rawValue(language)); }

// Decided by the name's suffix alone, so a new language with 24 layers must end in "_24l".
int transformerLayers(PocketTtsLanguage language) { return rawValue(language).ends_with("_24l") ? 24 : 6; }

PocketTtsComputeUnits PocketTtsComputeUnits::avoidNeuralEngine() {
    using platform::ComputeUnits;
    return {ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuAndGPU, ComputeUnits::cpuOnly,
            ComputeUnits::cpuAndGPU};
}

PocketTtsComputeUnits PocketTtsComputeUnits::uniform(platform::ComputeUnits units) {
    return {units, units, units, units, units};
}

// An explicit setting wins over the default. Placement affects just the flowLM default, and the
// mimiEncoder setting is not part of the result.
PocketTtsComputeUnits::Resolved PocketTtsComputeUnits::resolved(PocketTtsModelPlacement placement) const {
    using platform::ComputeUnits;
    const ComputeUnits flowDefault =
        placement == PocketTtsModelPlacement::ane ? ComputeUnits::cpuAndNeuralEngine : ComputeUnits::all;
    return {conditioner.value_or(ComputeUnits::all), flowLM.value_or(flowDefault),
            flowDecoder.value_or(ComputeUnits::all), mimiDecoder.value_or(ComputeUnits::cpuOnly)};
}

std::string pocketTtsLabel(platform::ComputeUnits units) {
    // The other platform numbers the four members 0 to 3, as the enumeration here declares them.
    const auto raw = static_cast<int>(units);
    // A value outside the enumeration gets a label with its number: 7 gives "unknown(7)".
    if (raw >= 0 && raw <= 3) return std::string(platform::computeUnitsName(units));
    return "unknown(" + std::to_string(raw) + ")";
}

}  // namespace DuzudAdeve

std::size_t std::hash<DuzudAdeve::PocketTtsComputeUnits>::operator()(
    const DuzudAdeve::PocketTtsComputeUnits& units) const noexcept {
    std::size_t seed = 0;
    for (const auto& field :
         {units.conditioner, units.flowLM, units.flowDecoder, units.mimiDecoder, units.mimiEncoder}) {
        // Adding 1 keeps an unset field (0) apart from the enumerator with value 0, which becomes
        // 1.
        const std::size_t value = field ? static_cast<std::size_t>(*field) + 1 : 0;
        // Mixing in the running seed makes the order count, so the same units on two different
        // models normally hash differently.
        seed ^= value + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}
