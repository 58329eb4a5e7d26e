/*
 * Maps each way of deciding a speaker to a fixed string and back, at compile time if wanted; the
 * JSON conversions build on this pair.
 */
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// How the speaker of a segment or turn was decided; stored and coded by its raw string.
enum class AttributionSource { localMicrophone, screenOCR, voiceSeparation, soleRemoteParticipant, unknown, manual };

// The reverse lookup walks this list, so an enumerator missing here could be written but not read
// back.
inline constexpr std::array<AttributionSource, 6> allAttributionSources{
    AttributionSource::localMicrophone,       AttributionSource::screenOCR, AttributionSource::voiceSeparation,
    AttributionSource::soleRemoteParticipant, AttributionSource::unknown,   AttributionSource::manual};

constexpr std::string_view rawValue(AttributionSource source) {
    switch (source) {
        case AttributionSource::localMicrophone:
            return "localMicrophone";
        case AttributionSource::screenOCR:
            return "screenOCR";
        case AttributionSource::voiceSeparation:
            return "voiceSeparation";
        case AttributionSource::soleRemoteParticipant:
            return "soleRemoteParticipant";
        case AttributionSource::unknown:
            return "unknown";
        // Leaves the switch for the final return, which gives every path a value; an enumerator
        // without its own case would also come out as "manual".
        case AttributionSource::manual:
            break;
    }
    return "manual";
}

// Exact, case-sensitive match: "manual" is found, "Manual" gives nullopt.
constexpr std::optional<AttributionSource> attributionSourceFromRawValue(std::string_view raw) {
    for (AttributionSource source : allAttributionSources)
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

void to_json(nlohmann::json& j, AttributionSource source);
void from_json(const nlohmann::json& j, AttributionSource& source);

}  // namespace LorvanCore
