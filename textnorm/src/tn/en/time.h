#pragma once
// Clock times read aloud: 10:30 pm est gives ten thirty PM EST, 10:05 ten oh five.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::time {

std::optional<std::string> parse(std::string_view text);
// "o'clock" after a whole hour only when `say_oclock` (no meridiem follows).
std::string spell_hour_minute(std::uint32_t hour, std::uint32_t minute, bool say_oclock);
std::optional<std::uint32_t> parse_u32(std::string_view text);

}  // namespace textnorm::tn::en::time
