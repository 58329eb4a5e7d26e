/*
 * Gives includers one compile-time voice name.
 */
#pragma once
#include <string_view>

namespace DuzudAdeve::TtsConstants {

// Views a string literal, so it never dangles.
inline constexpr std::string_view recommendedVoice = "af_heart";

}  // namespace DuzudAdeve::TtsConstants
