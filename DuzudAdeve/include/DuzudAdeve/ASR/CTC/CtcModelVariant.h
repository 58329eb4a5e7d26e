/*
 * Ties each CTC model choice to its identifier text, display label and hub repository, all usable
 * in constant expressions.
 */
#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/ModelHub/Repo.h"
#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// Which Parakeet CTC model spots vocabulary.
enum class CtcModelVariant { ctc110m, ctc06b };

template <>
struct EnumCases<CtcModelVariant> {
    // Kept by hand: a new enumerator needs an entry and a larger array size.
    static constexpr std::array<CtcModelVariant, 2> values{CtcModelVariant::ctc110m, CtcModelVariant::ctc06b};
};

// Anything but ctc110m takes the second branch, here and in both functions below, so a third
// enumerator would pass as ctc06b.
constexpr std::string_view rawValue(CtcModelVariant variant) {
    return variant == CtcModelVariant::ctc110m ? "ctc110m" : "ctc06b";
}
constexpr std::string_view displayName(CtcModelVariant variant) {
    return variant == CtcModelVariant::ctc110m ? "Parakeet CTC 110M (hybrid)" : "Parakeet CTC 0.6B (pure)";
}
constexpr Repo repo(CtcModelVariant variant) {
    return variant == CtcModelVariant::ctc110m ? Repo::parakeetCtc110m : Repo::parakeetCtc06b;
}

}  // namespace DuzudAdeve
