/*
 * Gives recognisers a closed set of language hints, maps each to its code and script through two
 * free functions, and lists them at compile time for generic code.
 */
#pragma once
#include <array>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

enum class Script { latin, cyrillic, greek };

// The language hint of the recognisers; the raw value is the two-letter code.
enum class Language {
    english,
    spanish,
    french,
    german,
    italian,
    portuguese,
    romanian,
    dutch,
    danish,
    swedish,
    finnish,
    hungarian,
    estonian,
    latvian,
    lithuanian,
    maltese,
    polish,
    czech,
    slovak,
    slovenian,
    croatian,
    bosnian,
    russian,
    ukrainian,
    belarusian,
    bulgarian,
    serbian,
    greek,
};

// The enumerators' integers are only positions (english 0, greek 27), so a cast can't replace this
// call.
std::string_view rawValue(Language language);
Script script(Language language);

template <>
struct EnumCases<Language> {
    using L = Language;
    // The length is deduced, so an enumerator left out here still compiles but is missing from the
    // list.
    static constexpr std::array values = {
        L::english,    L::spanish, L::french,    L::german,     L::italian,   L::portuguese, L::romanian,
        L::dutch,      L::danish,  L::swedish,   L::finnish,    L::hungarian, L::estonian,   L::latvian,
        L::lithuanian, L::maltese, L::polish,    L::czech,      L::slovak,    L::slovenian,  L::croatian,
        L::bosnian,    L::russian, L::ukrainian, L::belarusian, L::bulgarian, L::serbian,    L::greek,
    };
};

}  // namespace DuzudAdeve
