#pragma once
#include <string>
#include <vector>

#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// The placeholder speaker labels of a transcript, in the meeting's language: German for german,
// English otherwise.
struct TranscriptLabels {
    TranscriptLabels() = delete;

    // Numbered speakers are the prefix, a space and the number.
    static std::string speakerPrefix(TranscriptionLanguage language);
    // The call's side when no one there is identified.
    static std::string remoteLabel(TranscriptionLanguage language);
    // A turn whose speaker is not known yet.
    static std::string unidentifiedLabel(TranscriptionLanguage language);

    // Either language's unidentified label, exactly.
    static bool isUnidentified(const std::string& label);
    // The labels without the unidentified ones, in order; all of them when that would leave none.
    static std::vector<std::string> people(const std::vector<std::string>& labels);
};

}  // namespace LorvanCore
