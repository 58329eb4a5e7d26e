#pragma once
#include <string>
#include <string_view>

namespace platform::text {

// Removes spaces and tabs at both ends: every Unicode space separator and the horizontal tab. Line
// breaks stay, as the settings' rules want.
std::string trimmingSpacesAndTabs(std::string_view text);

}  // namespace platform::text
