/*
 * Derives the full text and the supported language from a recogniser's raw result on each call,
 * storing neither.
 */
#include "LorvanCore/Live/TranscriptionResult.h"

#include "platform/foundation/Text.h"

namespace LorvanCore {

std::string TranscriptionResult::text() const {
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) joined += ' ';
        // An empty segment text still adds its separator.
        joined += segments[i].text;
    }
    return platform::text::trimmed(joined);
}

std::optional<TranscriptionLanguage> TranscriptionResult::language() const {
    return TranscriptionLanguages::fromDetected(detectedLanguage);
}

}  // namespace LorvanCore
