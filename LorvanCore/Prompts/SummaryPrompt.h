#pragma once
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

    // Splits at every white-space character, drops empty pieces and joins with single spaces.
    static std::string normalised(std::string_view text);
};

}  // namespace LorvanCore
