#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// The texts of the meeting-notes prompt.
struct SummaryPrompt {
    SummaryPrompt() = delete;

    // The built-in notes instructions.
    static const std::string& notes();
    // Earlier built-in texts, kept so stored copies of them are recognised as built in.
    static const std::vector<std::string>& legacy();

    // The same built-in instructions serve every language.
    static const std::string& builtIn(TranscriptionLanguage language);
    // Whether a text is a built-in text, current or earlier, after white space is normalised.
    static bool isBuiltIn(std::string_view text);

    // Instructions, the safety clause, the dating clause when a date is given, and the transcript
    // between tags, concatenated with nothing trimmed.
    static std::string assemble(std::string_view instructions, std::string_view transcript,
                                TranscriptionLanguage language,
                                std::optional<std::chrono::system_clock::time_point> heldOn,
                                const std::optional<std::string>& timeZoneID = std::nullopt);
    static std::string_view safetyClause(TranscriptionLanguage language);
    // The meeting's date in the given IANA zone (the user's zone when none is given) and the year after
    // it, so the model reads relative dates from the meeting's day.
    static std::string datingClause(std::chrono::system_clock::time_point heldOn, TranscriptionLanguage language,
                                    const std::optional<std::string>& timeZoneID = std::nullopt);

    // Splits at every white-space character, drops empty pieces and joins with single spaces.
    static std::string normalised(std::string_view text);
};

}  // namespace LorvanCore
