#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// The extended capacity uses the longer flow and vocoder bundles of Chatterbox Nano.
enum class ChatterboxNanoOutputCapacity { standard, extended };

constexpr std::string_view rawValue(ChatterboxNanoOutputCapacity capacity) {
    return capacity == ChatterboxNanoOutputCapacity::standard ? "standard" : "extended";
}

template <>
struct EnumCases<ChatterboxNanoOutputCapacity> {
    static constexpr std::array values = {ChatterboxNanoOutputCapacity::standard,
                                          ChatterboxNanoOutputCapacity::extended};
};

}  // namespace DuzudAdeve
