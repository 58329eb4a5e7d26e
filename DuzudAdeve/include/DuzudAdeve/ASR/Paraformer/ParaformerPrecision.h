/*
 * Pairs a precision enum with its constexpr texts and an EnumCases list; a new enumerator must be
 * added to both by hand.
 */
#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// Which Paraformer encoder and decoder bundles are used.
enum class ParaformerPrecision { fp16, int8 };

constexpr std::string_view rawValue(ParaformerPrecision precision) {
    switch (precision) {
        case ParaformerPrecision::fp16:
            return "fp16";
        case ParaformerPrecision::int8:
            return "int8";
    }
    // Reached only by a value cast from outside the enumerators, which yields an empty view.
    return {};
}

template <>
struct EnumCases<ParaformerPrecision> {
    // The array's size is deduced from this list, so a case left out still compiles.
    static constexpr std::array values = {ParaformerPrecision::fp16, ParaformerPrecision::int8};
};

}  // namespace DuzudAdeve
