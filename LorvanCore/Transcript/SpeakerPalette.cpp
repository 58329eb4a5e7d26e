/*
 * Hashes a speaker's name, code point by code point, to a slot from 0 to 6.
 */
#include "LorvanCore/Transcript/SpeakerPalette.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace LorvanCore {

int SpeakerPalette::slot(std::string_view name) {
    std::uint32_t h = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // The mask keeps h below 2^24, so the product cannot overflow 32 bits. "ab" gives 97 * 31
        // + 98 = 3105, slot 4.
        h = (h * 31 + static_cast<std::uint32_t>(c)) & 0xFFFFFF;
    }
    return static_cast<int>(h % slotCount);
}

}  // namespace LorvanCore
