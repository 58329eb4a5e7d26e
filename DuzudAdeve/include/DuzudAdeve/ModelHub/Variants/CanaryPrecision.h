/*
 * Gives each Canary precision a text and lists them all, so conversion works both ways.
 */
#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// Which Canary encoder and decoder bundles are used.
enum class CanaryPrecision { int4, fp16, int8 };

constexpr std::string_view rawValue(CanaryPrecision precision) {
    switch (precision) {
        case CanaryPrecision::int4:
            return "int4";
        case CanaryPrecision::fp16:
            return "fp16";
        case CanaryPrecision::int8:
            return "int8";
    }
    return {};
}

template <>
struct EnumCases<CanaryPrecision> {
    // fromRawValue searches this list alone, so a case missing here is never found, though
    // rawValue may name it.
    static constexpr std::array values = {CanaryPrecision::int4, CanaryPrecision::fp16, CanaryPrecision::int8};
};

}  // namespace DuzudAdeve
