#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// Cutting a text at a separator, so that the pieces joined again (the platform's `joined`) give the text
// back exactly.
struct TextPieces {
    TextPieces() = delete;

    // Every piece between separators, empty ones included.
    static std::vector<std::string> split(std::string_view text, std::string_view separator);
};

}  // namespace LorvanCore
