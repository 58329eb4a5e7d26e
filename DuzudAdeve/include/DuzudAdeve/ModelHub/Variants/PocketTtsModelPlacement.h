#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// Which bundle set PocketTTS loads: built for the GPU, for the neural engine, or the stateful one.
enum class PocketTtsModelPlacement { gpu, ane, aneState };

constexpr std::string_view rawValue(PocketTtsModelPlacement placement) {
    switch (placement) {
        case PocketTtsModelPlacement::gpu:
            return "gpu";
        case PocketTtsModelPlacement::ane:
            return "ane";
        case PocketTtsModelPlacement::aneState:
            return "ane-state";
    }
    return {};
}

template <>
struct EnumCases<PocketTtsModelPlacement> {
    static constexpr std::array values = {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::ane,
                                          PocketTtsModelPlacement::aneState};
};

}  // namespace DuzudAdeve
