/*
 * Gives each encoder precision a text form and a place in a compile-time list; a new enumerator
 * must be added to both.
 */
#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// Which SenseVoice encoder bundle is used.
enum class SenseVoiceEncoderPrecision { fp16, int8, fp32 };

constexpr std::string_view rawValue(SenseVoiceEncoderPrecision precision) {
    switch (precision) {
        case SenseVoiceEncoderPrecision::fp16:
            return "fp16";
        case SenseVoiceEncoderPrecision::int8:
            return "int8";
        case SenseVoiceEncoderPrecision::fp32:
            return "fp32";
    }
    // Only a value cast from outside the enumerators gets here, yielding an empty view.
    return {};
}

template <>
struct EnumCases<SenseVoiceEncoderPrecision> {
    // The size is deduced, so a forgotten enumerator still compiles.
    static constexpr std::array values = {SenseVoiceEncoderPrecision::fp16, SenseVoiceEncoderPrecision::int8,
                                          SenseVoiceEncoderPrecision::fp32};
};

}  // namespace DuzudAdeve
