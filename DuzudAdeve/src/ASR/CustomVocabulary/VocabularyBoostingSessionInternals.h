#pragma once
#include <functional>
#include <string>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyBoostingSession.h"

namespace DuzudAdeve {

// The session's building step with the encoder as an argument; for the session and its tests.
struct VocabularyBoostingSessionInternals {
    // Logs how many terms were tokenized, each dropped term and an empty result.
    static CustomVocabularyContext tokenizeVocabulary(const CustomVocabularyContext& vocabulary,
                                                      const std::function<std::vector<int>(const std::string&)>& encode,
                                                      const AppLogger& logger);
    // What rescore hands the rescorer besides the text and the frames.
    struct Arguments {
        float minSimilarity = 0;
        float cbw = 0;
        double marginSeconds = 0;
    };
    static Arguments arguments(const VocabularyBoostingSession& session);
    // Each heard term once, spelled as its earliest detection's term, by start time.
    static std::vector<std::string> detectedTerms(std::vector<KeywordDetection> detections);
};

}  // namespace DuzudAdeve
