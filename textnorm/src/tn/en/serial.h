#pragma once
// Letter-and-digit codes read aloud: B-52 gives B-fifty two, X100 X one hundred.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::tn::en::serial {

std::optional<std::string> parse(std::string_view text);
// Appends the reading of one stretch between hyphens and slashes; false when it holds an unreadable character.
bool render_segment(std::string_view segment, std::string& output);

}  // namespace textnorm::tn::en::serial
