#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// Titles a language model writes for a finished meeting: which titles may be replaced, what the request
// says and holds, and how a reply becomes a title.
struct MeetingTitleRules {
    MeetingTitleRules() = delete;

    // The material limit for an endpoint on this machine; other endpoints get the whole transcript.
    static constexpr std::size_t localLimit = 8000;

    // Made up from the meeting application, a browser window or a recovery, so a model may replace it.
    static bool isAutomatic(std::string_view title);
    // The first usable line of a reply without quotes, markup and a "Title:" prefix; nothing when the
    // result is empty, longer than 80 characters or more than 12 words.
    static std::optional<std::string> clean(std::string_view reply);
    static std::string instructions(TranscriptionLanguage language, const Vocabulary& vocabulary);
    static std::string material(const std::optional<std::string>& summary, std::string_view transcript,
                                TranscriptionLanguage language, std::optional<std::size_t> limit);
    static bool shouldName(long wordCount, double duration);
    // `pieces` evenly spaced samples of about limit / pieces characters each, from the start to the end.
    static std::string excerpt(std::string_view text, std::size_t limit, std::size_t pieces);
};

}  // namespace LorvanCore
