#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "LorvanCore/Transcript/AttributionSource.h"
#include "LorvanCore/Transcript/AudioTrack.h"

namespace LorvanCore {

// The speaker id of the local user's own turns.
inline constexpr std::string_view localUserSpeakerID = "LOCAL_USER";
// The speaker of a turn that waits for the speaker pass.
inline constexpr std::string_view pendingSpeakerID = "PENDING";

// provisional: the turn still waits for its speaker; final: its speaker is settled.
enum class TurnState { provisional, final };

inline constexpr std::array<TurnState, 2> allTurnStates{TurnState::provisional, TurnState::final};

constexpr std::string_view rawValue(TurnState state) {
    return state == TurnState::final ? "final" : "provisional";
}

constexpr std::optional<TurnState> turnStateFromRawValue(std::string_view raw) {
    for (TurnState state : allTurnStates)
        if (rawValue(state) == raw) return state;
    return std::nullopt;
}

void to_json(nlohmann::json& j, TurnState state);
void from_json(const nlohmann::json& j, TurnState& state);

// One transcript turn; times in milliseconds on the meeting's timeline.
struct TurnRecord {
    std::string id;
    AudioTrack source = AudioTrack::microphone;
    std::string speakerID;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::string rawText;
    TurnState state = TurnState::provisional;
    AttributionSource attribution = AttributionSource::unknown;
    std::optional<std::string> cleanText;

    // The tidied wording when there is one, even an empty one.
    const std::string& displayText() const { return cleanText ? *cleanText : rawText; }
    // Both times within a century either way of the meeting's start. Times past that come only from a
    // damaged file; readers leave such turns out, so their durations and distances cannot overflow.
    bool hasPlausibleTimes() const;
    bool operator==(const TurnRecord&) const = default;
};

}  // namespace LorvanCore
