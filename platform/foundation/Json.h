#pragma once
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/foundation/JsonLibrary.h"

namespace platform {

// Records omit the key of an absent optional (nlohmann alone would write null).
template <class T>
void setOptional(nlohmann::json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

// Absent key and null both read as absent.
template <class T>
void getOptional(const nlohmann::json& j, const char* key, std::optional<T>& value) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        value.reset();
        return;
    }
    value = it->template get<T>();
}

// A number as records write it: whole numbers without a fraction (3600, where nlohmann alone writes
// 3600.0), others in their shortest round-trip form. JSON has no NaN or infinity: those throw
// std::invalid_argument rather than turn into null.
inline nlohmann::json jsonNumber(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("a number that is not finite cannot be encoded");
    constexpr double exact = 9007199254740992.0;  // 2^53: every whole double below it is an exact integer
    if (value == std::trunc(value) && std::fabs(value) < exact) return static_cast<std::int64_t>(value);
    return value;
}

}  // namespace platform
