/*
 * Translates compute unit presets to and from text, and to hardware units, from one constant
 * table. Raw values must match exactly, whereas command-line text may use any letter case and any
 * of a row's aliases.
 */
#include "DuzudAdeve/TTS/TtsComputeUnitPreset.h"

#include <initializer_list>
#include <string>

#include "platform/foundation/Text.h"

namespace DuzudAdeve::TtsComputeUnitPresets {

namespace {
struct Row {
    TtsComputeUnitPreset preset;
    std::string_view raw;
    std::string_view cli;
    std::initializer_list<std::string_view> accepted;
    std::optional<platform::ComputeUnits> units;
};
// Row order must follow the enum's numeric values, because `rowOf` indexes with them unchecked.
// Accepted spellings must be lower case to match lowercased input. Two rows hold no units, so
// callers of `uniformUnits` must handle an empty result.
const Row rows[] = {
    {TtsComputeUnitPreset::defaultPreset, "default", "default", {"default"}, std::nullopt},
    {TtsComputeUnitPreset::allAne, "allAne", "all-ane", {"all-ane", "ane", "neural-engine"},
     platform::ComputeUnits::cpuAndNeuralEngine},
    {TtsComputeUnitPreset::cpuAndGpu, "cpuAndGpu", "cpu-and-gpu", {"cpu-and-gpu", "cpuandgpu", "gpu"},
     platform::ComputeUnits::cpuAndGPU},
    {TtsComputeUnitPreset::cpuOnly, "cpuOnly", "cpu-only", {"cpu-only", "cpu", "cpuonly"},
     platform::ComputeUnits::cpuOnly},
    {TtsComputeUnitPreset::aneTailGpu, "aneTailGpu", "ane-tail-gpu", {"ane-tail-gpu", "anetailgpu", "m5"},
     std::nullopt},
};
const Row& rowOf(TtsComputeUnitPreset preset) { return rows[static_cast<int>(preset)]; }
}  // namespace

std::string_view rawValue(TtsComputeUnitPreset preset) { return rowOf(preset).raw; }
std::string_view cliValue(TtsComputeUnitPreset preset) { return rowOf(preset).cli; }
std::optional<platform::ComputeUnits> uniformUnits(TtsComputeUnitPreset preset) { return rowOf(preset).units; }

std::optional<TtsComputeUnitPreset> fromRawValue(std::string_view raw) {
    for (const auto& row : rows) {
        if (row.raw == raw) return row.preset;
    }
    return std::nullopt;
}

// "GPU" is lowercased to "gpu", found among the third row's aliases, and gives `cpuAndGpu`; an
// unknown word gives nothing.
std::optional<TtsComputeUnitPreset> fromCliValue(std::string_view text) {
    const std::string lower = platform::text::lowercased(text);
    for (const auto& row : rows) {
        for (auto accepted : row.accepted) {
            if (accepted == lower) return row.preset;
        }
    }
    return std::nullopt;
}

}  // namespace DuzudAdeve::TtsComputeUnitPresets
