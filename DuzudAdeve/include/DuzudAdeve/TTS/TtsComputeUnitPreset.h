#pragma once
#include <array>
#include <optional>
#include <string_view>

#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Compute-unit presets for synthesis with their command-line forms. Every choice is accepted; ONNX
// Runtime's CPU provider runs the models whatever is chosen.
enum class TtsComputeUnitPreset { defaultPreset, allAne, cpuAndGpu, cpuOnly, aneTailGpu };

namespace TtsComputeUnitPresets {

inline constexpr std::array<TtsComputeUnitPreset, 5> allCases{
    TtsComputeUnitPreset::defaultPreset, TtsComputeUnitPreset::allAne, TtsComputeUnitPreset::cpuAndGpu,
    TtsComputeUnitPreset::cpuOnly, TtsComputeUnitPreset::aneTailGpu};

std::string_view rawValue(TtsComputeUnitPreset preset);
std::string_view cliValue(TtsComputeUnitPreset preset);
// Exact, case-sensitive match of the raw values.
std::optional<TtsComputeUnitPreset> fromRawValue(std::string_view raw);
// Any letter case of the accepted command-line texts ("ANE", "Cpu-Only", "m5").
std::optional<TtsComputeUnitPreset> fromCliValue(std::string_view text);
// One choice for every model stage; none for the default and for the mixed "ane-tail-gpu".
std::optional<platform::ComputeUnits> uniformUnits(TtsComputeUnitPreset preset);

}  // namespace TtsComputeUnitPresets
}  // namespace DuzudAdeve
