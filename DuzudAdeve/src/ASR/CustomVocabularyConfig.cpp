/*
 * Converts a custom vocabulary's settings and terms to JSON text and back. Each term goes through
 * termJSON and termFromJSON, while the top-level keys are spelled out in both directions and must
 * stay the same in each. Reading throws when the text is not JSON, the root is not an object, or
 * "terms" is missing or not a list.
 */
#include "DuzudAdeve/ASR/CustomVocabularyConfig.h"

#include "DuzudAdeve/src/ASR/VocabularyJSON.h"

namespace DuzudAdeve {

using namespace VocabularyJSON;

std::string CustomVocabularyConfig::toJSON() const {
    nlohmann::json j = nlohmann::json::object();
    setFloat(j, "alpha", alpha);
    // Written even when there are no terms, because fromJSON requires the key.
    j["terms"] = nlohmann::json::array();
    for (const auto& term : terms) j["terms"].push_back(termJSON(term));
    setFloat(j, "minCtcScore", minCtcScore);
    setFloat(j, "minSimilarity", minSimilarity);
    setFloat(j, "minCombinedConfidence", minCombinedConfidence);
    platform::setOptional(j, "minTermLength", minTermLength);
    return j.dump();
}

CustomVocabularyConfig CustomVocabularyConfig::fromJSON(std::string_view json) {
    const auto j = nlohmann::json::parse(json.begin(), json.end());
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a vocabulary must be an object", &j);
    CustomVocabularyConfig config;
    const auto& terms = j.at("terms");
    if (!terms.is_array()) throw nlohmann::json::type_error::create(302, "\"terms\" must be a list", &terms);
    for (const auto& term : terms) config.terms.push_back(termFromJSON(term));
    config.alpha = asFloat(number(j, "alpha"));
    config.minCtcScore = asFloat(number(j, "minCtcScore"));
    config.minSimilarity = asFloat(number(j, "minSimilarity"));
    config.minCombinedConfidence = asFloat(number(j, "minCombinedConfidence"));
    // `length` only tells whether a value is present; the integer itself is read from the object
    // again.
    if (const auto length = number(j, "minTermLength", true)) config.minTermLength = j.at("minTermLength").get<int>();
    return config;
}

}  // namespace DuzudAdeve
