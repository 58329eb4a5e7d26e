#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"

namespace DuzudAdeve {

// A vocabulary file's JSON object as written: the terms and whichever thresholds it sets.
struct CustomVocabularyConfig {
    std::optional<float> alpha;
    std::vector<CustomVocabularyTerm> terms;
    std::optional<float> minCtcScore;
    std::optional<float> minSimilarity;
    std::optional<float> minCombinedConfidence;
    std::optional<int> minTermLength;

    std::string toJSON() const;
    // Throws the JSON library's error; "terms" is required.
    static CustomVocabularyConfig fromJSON(std::string_view json);

    bool operator==(const CustomVocabularyConfig&) const = default;
};

}  // namespace DuzudAdeve
