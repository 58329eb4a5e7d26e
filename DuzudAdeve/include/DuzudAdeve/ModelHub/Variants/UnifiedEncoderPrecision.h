#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// The 8-bit or the 16-bit encoder of the unified Parakeet recognisers.
enum class UnifiedEncoderPrecision { int8, fp16 };

constexpr std::string_view rawValue(UnifiedEncoderPrecision precision) {
    return precision == UnifiedEncoderPrecision::int8 ? "int8" : "fp16";
}

template <>
struct EnumCases<UnifiedEncoderPrecision> {
    static constexpr std::array values = {UnifiedEncoderPrecision::int8, UnifiedEncoderPrecision::fp16};
};

}  // namespace DuzudAdeve
