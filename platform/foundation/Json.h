#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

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

}  // namespace platform
