#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "DuzudAdeve/ModelHub/Variants/PocketTtsModelPlacement.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Per-stage compute-unit overrides; an absent stage takes the placement's default.
struct PocketTtsComputeUnits {
    std::optional<platform::ComputeUnits> conditioner;
    std::optional<platform::ComputeUnits> flowLM;
    std::optional<platform::ComputeUnits> flowDecoder;
    std::optional<platform::ComputeUnits> mimiDecoder;
    std::optional<platform::ComputeUnits> mimiEncoder;  // absent: cpuAndGPU

    // The concrete units of the four generation models.
    struct Resolved {
        platform::ComputeUnits conditioner;
        platform::ComputeUnits flowLM;
        platform::ComputeUnits flowDecoder;
        platform::ComputeUnits mimiDecoder;
        bool operator==(const Resolved&) const = default;
    };

    static PocketTtsComputeUnits defaults() { return {}; }
    static PocketTtsComputeUnits avoidNeuralEngine();
    static PocketTtsComputeUnits uniform(platform::ComputeUnits units);

    Resolved resolved(PocketTtsModelPlacement placement) const;
    // Throws nothing: every combination is usable.
    void validate() const {}

    bool operator==(const PocketTtsComputeUnits&) const = default;
};

// "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine", or "unknown(<raw value>)" for any other value.
std::string pocketTtsLabel(platform::ComputeUnits units);

}  // namespace DuzudAdeve

template <>
struct std::hash<DuzudAdeve::PocketTtsComputeUnits> {
    std::size_t operator()(const DuzudAdeve::PocketTtsComputeUnits& units) const noexcept;
};
