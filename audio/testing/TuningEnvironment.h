#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "audio/Echo/EchoSettings.h"

namespace LorvanAudio::testing {

// Benchmarks and tests that sweep a tuning value read it from an environment variable; an unset variable,
// or a value that does not parse, means the default, silently. The shipped code reads none of them.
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

    // The echo cancellers' settings with each of these in place of its default: LORVAN_TAIL (seconds),
    // LORVAN_BLOCK (partitionTaps), LORVAN_CONSTRAIN, LORVAN_MU (step), LORVAN_REG (regularisation),
    // LORVAN_ACTIVITY and LORVAN_FLOOR (farEndActivity, farEndFloor), LORVAN_PASSES (full passes,
    // 1 + extraPasses), LORVAN_EXCESS and LORVAN_HOLD (the double-talk detector), LORVAN_MUTED
    // (mutedBelowRoom), LORVAN_RES ("0" turns the suppressor off), LORVAN_BETA (overSubtraction),
    // LORVAN_FLOORGAIN, LORVAN_MARGIN and LORVAN_RECHECK ("0" turns rechecks off). Throws
    // std::invalid_argument, naming the setting, for a value that parses but is out of range.
    static EchoSettings echoSettings();
};

}  // namespace LorvanAudio::testing
