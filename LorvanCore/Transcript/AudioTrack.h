/*
 * Names the two recordings of a meeting and maps each to a fixed string and back.
 */
#pragma once
#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// Which recording of a meeting a piece of speech came from.
enum class AudioTrack { microphone, systemAudio };

inline constexpr std::array<AudioTrack, 2> allAudioTracks{AudioTrack::microphone, AudioTrack::systemAudio};

// Anything but microphone yields "systemAudio", so a further track needs its own branch here and
// an entry in allAudioTracks.
constexpr std::string_view rawValue(AudioTrack track) {
    return track == AudioTrack::microphone ? "microphone" : "systemAudio";
}

constexpr std::optional<AudioTrack> audioTrackFromRawValue(std::string_view raw) {
    for (AudioTrack track : allAudioTracks)
        if (rawValue(track) == raw) return track;
    // Unknown or differently cased text matches no track.
    return std::nullopt;
}

void to_json(nlohmann::json& j, AudioTrack track);
void from_json(const nlohmann::json& j, AudioTrack& track);

}  // namespace LorvanCore
