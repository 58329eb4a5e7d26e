#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace DuzudAdeve::TextValue {

// Numbers and switches read from text, the same for an environment variable and a field of a file: a value
// that does not read whole counts as missing, so the caller's default applies.

// A decimal integer with one optional sign and at least one digit that fits 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);
// A whole-string 32-bit float: decimal with optional exponent, hexadecimal ("0x1p3"), "inf",
// "infinity" and "nan" in any case, each with one optional sign; no surrounding spaces. Too large a
// value reads as infinity, as the platform's float reader gives it.
std::optional<float> parseFloat(std::string_view text);
// The same in 64 bits, for values (times in seconds, say) that single precision would round.
std::optional<double> parseDouble(std::string_view text);
// "1", "true", "yes", "on" and "0", "false", "no", "off", in any case; anything else is missing.
std::optional<bool> parseSwitch(std::string_view text);

// The variable as it is now in the process environment, read again on every call.
std::optional<std::int64_t> integer(const char* name);
std::optional<float> floatingPoint(const char* name);
std::optional<bool> switchValue(const char* name);

}  // namespace DuzudAdeve::TextValue
