#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/Transcript/TranscriptSegment.h"
#include "platform/language/LanguageRecognizer.h"

namespace LorvanCore {

// Whether a dictation or a meeting was spoken in English or German: what the recogniser reported,
// the user's setting, a guess from the text, the previous dictation and the preferred languages, in
// that order of trust.
struct SpokenLanguage {
    SpokenLanguage() = delete;

    static constexpr double confidence = 0.75;
    static constexpr std::int64_t minimumWords = 4;
    static constexpr std::size_t meetingSegments = 400;

    // German and English hypotheses of a text, most probable first (the platform's recogniser by
    // default; tests hand in their own figures).
    using Recognizer = std::function<std::vector<platform::LanguageHypothesis>(std::string_view text)>;
    static std::vector<platform::LanguageHypothesis> recognize(std::string_view text);

    static std::optional<TranscriptionLanguage> guess(std::string_view text, const Recognizer& recognizer = recognize);

    // Never `automatic`.
    static TranscriptionLanguage resolve(std::string_view text, std::optional<TranscriptionLanguage> reported,
                                         TranscriptionLanguage setting, std::optional<TranscriptionLanguage> previous,
                                         const std::vector<std::string>& preferred,
                                         const Recognizer& recognizer = recognize);

    // A meeting judged on its first 400 segments; `reported` is `automatic` when nothing was.
    static TranscriptionLanguage ofMeeting(const std::vector<TranscriptSegment>& segments,
                                           TranscriptionLanguage reported, TranscriptionLanguage setting,
                                           const std::vector<std::string>& preferred = platform::preferredLanguages(),
                                           const Recognizer& recognizer = recognize);
    // The same judged on a stored meeting's segments.
    static TranscriptionLanguage ofMeeting(const MeetingTranscript& transcript, TranscriptionLanguage reported,
                                           TranscriptionLanguage setting);
};

}  // namespace LorvanCore
