#pragma once
// Spoken fractions written as numerator/denominator: three quarters gives 3/4.
#include <optional>
#include <string>
#include <string_view>

namespace textnorm::itn::en::fraction {

std::optional<std::string> parse(std::string_view text);

}  // namespace textnorm::itn::en::fraction
