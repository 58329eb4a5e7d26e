#pragma once
// Number parsing and printing for the readers: 64-bit and 128-bit values from ASCII digit strings, with
// overflow reported as no value instead of wrapping.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::int128 {

using u128 = unsigned __int128;
using i128 = __int128;

// Non-empty ASCII digits only; no sign. No value on any other character or overflow.
std::optional<u128> parse_u128(std::string_view digits);
std::optional<std::uint64_t> parse_u64(std::string_view digits);
std::optional<std::uint32_t> parse_u32(std::string_view digits);
// Digits with an optional leading "-" (and "+" when `allow_plus`); the full signed range, the most
// negative value included.
std::optional<std::int64_t> parse_i64(std::string_view text, bool allow_plus = false);

std::string to_string(u128 value);
std::string to_string(i128 value);

}  // namespace textnorm::int128
