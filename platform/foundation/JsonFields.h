#pragma once
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "platform/foundation/JsonLibrary.h"

namespace platform::json {

// Strict readers of one required member, as a typed decoder reads it: a missing key, a null or a
// value of another JSON type throws std::invalid_argument naming the key. nlohmann alone would read
// a Boolean as a number and truncate a fraction into an integer.

inline const nlohmann::json& member(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) throw std::invalid_argument(std::string("not an object where \"") + key + "\" was expected");
    const auto it = j.find(key);
    if (it == j.end()) throw std::invalid_argument(std::string("missing \"") + key + "\"");
    return *it;
}

inline double number(const nlohmann::json& j, const char* key) {
    const auto& v = member(j, key);
    if (!v.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
    return v.get<double>();
}

inline std::int64_t integer(const nlohmann::json& j, const char* key) {
    const auto& v = member(j, key);
    if (!v.is_number_integer() ||
        (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())))
        throw std::invalid_argument(std::string("\"") + key + "\" is not a 64-bit integer");
    return v.get<std::int64_t>();
}

inline std::string string(const nlohmann::json& j, const char* key) {
    const auto& v = member(j, key);
    if (!v.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}

// An enumeration coded as its raw string: `fromRawValue` gives the case or nothing.
template <class FromRawValue>
auto rawValueCase(const nlohmann::json& v, FromRawValue fromRawValue, const char* what) {
    if (!v.is_string()) throw std::invalid_argument(std::string(what) + " is not a string");
    auto value = fromRawValue(v.get_ref<const std::string&>());
    if (!value) throw std::invalid_argument(std::string("unknown ") + what + " \"" + v.get<std::string>() + "\"");
    return *value;
}

}  // namespace platform::json
