#include "LorvanCore/Prompts/MeetingSummaryEligibility.h"

#include <cmath>

namespace LorvanCore {

bool MeetingSummaryEligibility::tooShort(long wordCount, double duration) {
    return duration < minimumSeconds || wordCount < minimumWords;
}

std::string MeetingSummaryEligibility::explanation(long wordCount, double duration, TranscriptionLanguage language) {
    const bool german = language == TranscriptionLanguage::german;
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
