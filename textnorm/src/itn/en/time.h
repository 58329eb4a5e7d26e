#pragma once
// Spoken clock times written: five thirty p m gives 05:30 p.m., quarter to one 12:45.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::time {

std::optional<std::string> parse(std::string_view text);
std::string format_time(std::int64_t hour, std::int64_t minute, std::string_view period, std::string_view zone);

}  // namespace textnorm::itn::en::time
