#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Transcript/TranscriptSegment.h"

namespace LorvanCore {

// Whether a recording holds no speech worth transcribing, and whether a recogniser's text is only
// what speech models produce on quiet audio: subtitle credits, thanks-for-watching lines, bracketed
// sound notes and silence words.
struct EmptyDictation {
    EmptyDictation() = delete;

    static constexpr float silencePeak = 0.02f;
    static constexpr float silenceRMS = 0.0006f;  // dictation
    static constexpr double minimumSeconds = 0.35;
    static constexpr float meetingSilenceRMS = 0.003f;

    struct Levels {
        float peak = 0;
        float rms = 0;
        bool operator==(const Levels&) const = default;
    };

    static Levels levels(std::span<const float> samples);
    // Thresholds are strict: a stretch exactly at one is not silent.
    static bool isSilent(std::span<const float> samples, double sampleRate);
    static bool isMeetingSilence(std::span<const float> samples, double sampleRate);
    // The same verdict from the stretch's levels and length, for a caller that has the levels already.
    static bool isMeetingSilence(const Levels& levels, std::size_t count, double sampleRate);
    static bool isMeaningless(std::string_view text);
    // The segments over real speech with real text, in order; `samples` is one track starting at
    // `offset` in the segments' time base. Each drop over audio is logged. Segments with times that
    // are not finite numbers are dropped.
    static std::vector<TranscriptSegment> speechOnly(const std::vector<TranscriptSegment>& segments,
                                                     std::span<const float> samples, double offset, double sampleRate);

    // Lower-cased text cut at everything that is neither a letter nor a number.
    static std::vector<std::string> words(std::string_view text);
};

}  // namespace LorvanCore
