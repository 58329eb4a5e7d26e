#pragma once
#include <string>

#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

struct MeetingTranscript;

// Whether a meeting is long enough to summarise, and the sentence shown in place of notes when not.
struct MeetingSummaryEligibility {
    MeetingSummaryEligibility() = delete;

    static constexpr long minimumWords = 30;
    static constexpr double minimumSeconds = 20;

    static bool tooShort(long wordCount, double duration);
    // The one answer for a transcript, on every path that writes or offers notes: its words as
    // `words` counts them, and its duration.
    static bool tooShort(const MeetingTranscript& transcript);
    // Runs of characters other than the space, over every segment.
    static long words(const MeetingTranscript& transcript);
    // Names the duration when there are enough words, else the word count; does not check tooShort.
    static std::string explanation(long wordCount, double duration, TranscriptionLanguage language);
};

}  // namespace LorvanCore
