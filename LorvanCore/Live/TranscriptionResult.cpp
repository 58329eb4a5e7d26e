#include "LorvanCore/Live/TranscriptionResult.h"

#include "platform/foundation/Text.h"

namespace LorvanCore {

std::string TranscriptionResult::text() const {
    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += segments[i].text;
    }
    return platform::text::trimmed(joined);
}

std::optional<TranscriptionLanguage> TranscriptionResult::language() const {
    if (!detectedLanguage) return std::nullopt;
    auto code = platform::text::lowercased(*detectedLanguage);
    if (code == "en") return TranscriptionLanguage::english;
    if (code == "de") return TranscriptionLanguage::german;
    return std::nullopt;
}

}  // namespace LorvanCore
