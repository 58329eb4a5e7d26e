#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/AttributedSegment.h"

namespace LorvanApp {

// Finds voices that sound like one person split in two: one voiceprint per speaker from their longest
// passages of a recording, compared with every more talkative speaker. The user's own microphone turns
// take no part. Blocking and without state: run it away from the main thread.
struct SpeakerVoiceComparison {
    SpeakerVoiceComparison() = delete;

    using Voiceprint = std::vector<float>;

    // Where the audio and the voiceprints come from.
    struct Sources {
        // Mono samples at 16 kHz of `seconds` from `start` seconds into the file; throws when unreadable.
        std::function<std::vector<float>(const std::filesystem::path&, double start, double seconds)> read;
        // Set when the offline diarizer's models are present: the voiceprint of the joined clips.
        std::function<std::optional<Voiceprint>(std::span<const float>)> diarizerVoiceprint;
        // Set when the speaker-embedding model is available: one clip's embedding, none when it yields
        // nothing; may throw.
        std::function<std::optional<Voiceprint>(std::span<const float>)> embed;
    };

    struct Closest {
        std::string speaker;
        float similarity = 0;
        bool operator==(const Closest&) const = default;
    };

    static constexpr double sampleRate = 16000;
    static constexpr double clipSeconds = 8;
    static constexpr double shortestClipSeconds = 0.7;
    static constexpr double gatheredSeconds = 20;
    static constexpr std::size_t silenceSamples = 4800;
    static constexpr double longTalkSeconds = 30;
    static constexpr float longTalkThreshold = 0.75f;
    static constexpr float shortTalkThreshold = 0.55f;

    // `offset`: the meeting time at which the file begins.
    static std::map<std::string, Voiceprint> voiceprints(const std::vector<LorvanCore::AttributedSegment>& segments,
                                                         const std::filesystem::path& audio, double offset,
                                                         const Sources& sources);
    static std::map<std::string, Closest> closestVoices(const std::vector<LorvanCore::AttributedSegment>& segments,
                                                        const std::filesystem::path& audio, double offset,
                                                        const Sources& sources);
    // A speaker likely the same person as the more talkative speaker it maps to.
    static std::map<std::string, std::string> likelyDuplicates(
        const std::vector<LorvanCore::AttributedSegment>& segments, const std::filesystem::path& audio, double offset,
        const Sources& sources);

    // The dot product of two unit vectors; 0 when their lengths differ.
    static float similarity(const Voiceprint& a, const Voiceprint& b);
};

}  // namespace LorvanApp
