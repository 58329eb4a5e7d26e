/*
 * Decides from a word count and a duration whether a meeting is too short to summarise, and words
 * the reason in German or English.
 */
#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"

#include <cmath>

#include "LorvanCore/Transcript/MeetingTranscript.h"

namespace LorvanCore {

// Either shortfall is enough. The minimums themselves pass: 30 words in 20 seconds are not too
// short, 29 words are.
bool MeetingSummaryEligibility::tooShort(long wordCount, double duration) {
    return duration < minimumSeconds || wordCount < minimumWords;
}

bool MeetingSummaryEligibility::tooShort(const MeetingTranscript& transcript) {
    return tooShort(words(transcript), transcript.duration);
}

long MeetingSummaryEligibility::words(const MeetingTranscript& transcript) {
    long count = 0;
    for (const auto& segment : transcript.segments) {
        // Starts afresh for each segment, so the last word of one and the first of the next count
        // as two without a space between them. Double spaces add nothing.
        bool inWord = false;
        for (char c : segment.text) {
            if (c == ' ') {
                inWord = false;
            } else if (!inWord) {
                inWord = true;
                ++count;
            }
        }
    }
    return count;
}

std::string MeetingSummaryEligibility::explanation(long wordCount, double duration, TranscriptionLanguage language) {
    // The automatic setting gets the English sentence too.
    const bool german = language == TranscriptionLanguage::german;
    // When both values fall short, the word count is the reason given.
    if (wordCount >= minimumWords) {
        const auto seconds = std::to_string(static_cast<long long>(std::round(duration)));
        return german ? "Zu kurz für eine Zusammenfassung: die Aufnahme dauert " + seconds + " Sekunden."
                      : "Too short to summarise: the recording is " + seconds + " seconds long.";
    }
    const auto words = std::to_string(wordCount);
    return german ? "Zu kurz für eine Zusammenfassung: " + words +
                        " Wörter wurden transkribiert. Das Transkript ist vollständig — es gibt nur nichts "
                        "zusammenzufassen."
                  : "Too short to summarise: " + words +
                        " words were transcribed. The transcript is complete — there is simply nothing to condense.";
}

}  // namespace LorvanCore
