/*
 * Names two precisions and lists them for allCases, which yields fp16 before int8.
 */
#pragma once
#include <array>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

enum class PocketTtsPrecision { fp16, int8 };

template <>
struct EnumCases<PocketTtsPrecision> {
    static constexpr std::array values = {PocketTtsPrecision::fp16, PocketTtsPrecision::int8};
};

}  // namespace DuzudAdeve
