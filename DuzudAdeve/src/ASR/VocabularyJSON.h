/*
 * Converts custom vocabulary terms to and from JSON objects. Reading goes through small checked
 * getters that give an empty optional for a missing key or null and throw a JSON type error for a
 * value of the wrong kind; termFromJSON lets those errors pass to its caller.
 */
#pragma once
#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>

#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"
#include "platform/foundation/Json.h"

namespace DuzudAdeve::VocabularyJSON {

// A 32-bit value written in its own shortest form (0.52, not the 0.519999980926… of its widened
// double).
inline nlohmann::json floatNumber(float value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) throw std::invalid_argument("float cannot be written");
    // to_chars gives the shortest text that reads back as the same float, and stod turns that text
    // into the nearest double, which then prints just as short.
    return platform::jsonNumber(std::stod(std::string(text, end)));
}

inline void setFloat(nlohmann::json& j, const char* key, const std::optional<float>& value) {
    // An empty value adds no key at all, rather than a null.
    if (value) j[key] = floatNumber(*value);
}

// Absent and null read as absent; a present value must be a number (a whole one when `integer`).
inline std::optional<double> number(const nlohmann::json& j, const char* key, bool integer = false) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null()) return std::nullopt;
    // The JSON library stores 3.0 as a float, so it fails the integer check although its value is
    // whole.
    if (!found->is_number() || (integer && !found->is_number_integer()))
        throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be " +
                                                          (integer ? "an integer" : "a number"),
                                                 &*found);
    return found->get<double>();
}

inline std::optional<std::vector<int>> integers(const nlohmann::json& j, const char* key) {
    const auto found = j.find(key);
    if (found == j.end() || found->is_null()) return std::nullopt;
    if (!found->is_array()) throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must be a list", &*found);
    std::vector<int> out;
    for (const auto& item : *found) {
        // One item of another kind rejects the whole list. An empty array passes and gives an
        // empty vector, which stays distinct from an absent one.
        if (!item.is_number_integer())
            throw nlohmann::json::type_error::create(302, std::string("\"") + key + "\" must hold integers", &item);
        out.push_back(item.get<int>());
    }
    return out;
}

inline nlohmann::json termJSON(const CustomVocabularyTerm& term) {
    nlohmann::json j = nlohmann::json::object();
    j["text"] = term.text();
    setFloat(j, "weight", term.weight());
    platform::setOptional(j, "aliases", term.aliases());
    platform::setOptional(j, "tokenIds", term.tokenIds());
    platform::setOptional(j, "ctcTokenIds", term.ctcTokenIds());
    setFloat(j, "minSimilarity", term.minSimilarity());
    return j;
}

// Narrowing reverses the widening done on writing: 0.52 read as a double becomes 0.52f again.
inline std::optional<float> asFloat(const std::optional<double>& value) {
    return value ? std::optional<float>(static_cast<float>(*value)) : std::nullopt;
}

inline CustomVocabularyTerm termFromJSON(const nlohmann::json& j) {
    if (!j.is_object()) throw nlohmann::json::type_error::create(302, "a term must be an object", &j);
    std::optional<std::vector<std::string>> aliases;
    platform::getOptional(j, "aliases", aliases);
    // "text" is the one required key here: at() throws when it is missing, and get() throws when
    // it is not a string.
    return CustomVocabularyTerm(j.at("text").get<std::string>(), asFloat(number(j, "weight")), std::move(aliases),
                                integers(j, "tokenIds"), integers(j, "ctcTokenIds"),
                                asFloat(number(j, "minSimilarity")));
}

}  // namespace DuzudAdeve::VocabularyJSON
