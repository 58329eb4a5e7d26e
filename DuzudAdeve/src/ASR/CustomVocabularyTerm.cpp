/*
 * Builds a vocabulary term from its text and optional hints, and turns it to and from JSON by way
 * of VocabularyJSON.
 */
#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"

#include <algorithm>
#include <cmath>

#include "DuzudAdeve/src/ASR/VocabularyJSON.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

// text_ has to be declared before textLowercased_ in the class, because the lowercased copy is
// made from the member after the parameter was moved into it.
CustomVocabularyTerm::CustomVocabularyTerm(std::string text, std::optional<float> weight,
                                           std::optional<std::vector<std::string>> aliases,
                                           std::optional<std::vector<int>> tokenIds,
                                           std::optional<std::vector<int>> ctcTokenIds,
                                           std::optional<float> minSimilarity)
    : text_(std::move(text)),
      weight_(weight),
      aliases_(std::move(aliases)),
      tokenIds_(std::move(tokenIds)),
      ctcTokenIds_(std::move(ctcTokenIds)),
      textLowercased_(platform::text::lowercased(text_)) {
    // NaN is tested first because std::clamp would hand it back unchanged. So 1.7 becomes 1, -0.2
    // becomes 0 and NaN becomes 0.
    if (minSimilarity) minSimilarity_ = std::isnan(*minSimilarity) ? 0.0f : std::clamp(*minSimilarity, 0.0f, 1.0f);
}

std::string CustomVocabularyTerm::toJSON() const { return VocabularyJSON::termJSON(*this).dump(); }

CustomVocabularyTerm CustomVocabularyTerm::fromJSON(std::string_view json) {
    // Malformed text makes nlohmann throw here, before a term exists.
    return VocabularyJSON::termFromJSON(nlohmann::json::parse(json.begin(), json.end()));
}

}  // namespace DuzudAdeve
