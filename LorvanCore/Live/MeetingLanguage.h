#pragma once
#include <optional>

#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// Settles one language for a meeting whose setting is automatic: the first confident detection fixes
// it, and only two confident disagreements in a row for the same language switch it. A chosen English
// or German is kept as it is.
class MeetingLanguage {
public:
    static constexpr double secondsToDecide = 4.0;
    static constexpr float minimumConfidence = 0.7f;
    static constexpr int agreementsToSwitch = 2;

    explicit MeetingLanguage(TranscriptionLanguage configured);

    TranscriptionLanguage configured() const { return configured_; }
    std::optional<TranscriptionLanguage> settled() const { return settled_; }
    // What to ask the recogniser for: the settled language, else automatic detection.
    TranscriptionLanguage requested() const { return settled_.value_or(TranscriptionLanguage::automatic); }
    bool shouldProbe(double seconds) const;
    // Reports one detection (English, German or none); returns the language it settled or switched to.
    std::optional<TranscriptionLanguage> probe(std::optional<TranscriptionLanguage> detected, float confidence,
                                               double seconds);

private:
    struct Challenger {
        TranscriptionLanguage language;
        int count;
    };
    TranscriptionLanguage configured_;
    std::optional<TranscriptionLanguage> settled_;
    std::optional<Challenger> challenger_;
};

}  // namespace LorvanCore
