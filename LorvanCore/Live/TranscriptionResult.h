#pragma once
#include <optional>
#include <string>
#include <vector>

#include "LorvanCore/Settings/TranscriptionLanguage.h"
#include "LorvanCore/Transcript/TranscriptSegment.h"

namespace LorvanCore {

// One recognised word, times in seconds.
struct TimedWord {
    std::string text;
    double start = 0;
    double end = 0;

    bool operator==(const TimedWord&) const = default;
};

// What every recogniser returns.
struct TranscriptionResult {
    std::vector<TranscriptSegment> segments;
    std::optional<std::string> detectedLanguage;
    std::vector<TimedWord> words;

    // The segments' texts joined with single spaces, trimmed.
    std::string text() const;
    // english for "en", german for "de" (any letter case); none for other codes or none.
    std::optional<TranscriptionLanguage> language() const;

    bool operator==(const TranscriptionResult&) const = default;
};

}  // namespace LorvanCore
