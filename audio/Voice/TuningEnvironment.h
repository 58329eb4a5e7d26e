#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace LorvanAudio {

// Tuning values of the audio analysis come from environment variables with built-in defaults; a value
// that does not parse means the default, silently.
struct TuningEnvironment {
    TuningEnvironment() = delete;

    // The whole text must be one number as strtof/strtod read it in the C locale; an empty text or one
    // that starts with white space does not parse.
    static std::optional<float> parseFloat(std::string_view text);
    static std::optional<double> parseDouble(std::string_view text);
    // An optional sign and one or more decimal digits, within the signed 64-bit range.
    static std::optional<int64_t> parseInteger(std::string_view text);

    static std::optional<float> floatValue(const char* name);
    static std::optional<double> doubleValue(const char* name);
    static std::optional<int64_t> integerValue(const char* name);
    // The raw text, or nothing when the variable is unset.
    static std::optional<std::string_view> text(const char* name);
};

}  // namespace LorvanAudio
