#pragma once
#include <optional>
#include <string>
#include <vector>

namespace DuzudAdeve {

// A SenseVoice transcript with the tags the model wrote into it taken out.
struct SenseVoiceTranscription {
    std::string text;                     // tags removed, trimmed
    std::optional<std::string> language;  // the first language tag, else the first tag; none without tags
    std::vector<std::string> tags;        // every tag name in order, duplicates kept

    bool operator==(const SenseVoiceTranscription&) const = default;
};

}  // namespace DuzudAdeve
