#pragma once
#include <array>
#include <string_view>
#include <utility>

namespace DuzudAdeve::PlatformWording {

// User-visible texts of the package that name a facility of the platform the package was designed
// for, each with the words used here instead. Every such replacement is in this one table.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 5> replacements = {{
    {"Failed to compile CoreML models.", "Failed to load the ONNX Runtime models."},
    {"Failed to allocate ANE-aligned memory.", "Failed to allocate aligned memory."},
    {"Failed to load Parakeet CoreML models.", "Failed to load Parakeet ONNX Runtime models."},
    {"CoreML model compilation failed after recovery attempts.",
     "ONNX Runtime model loading failed after recovery attempts."},
    {"Encoder ANE program failed to instantiate: ", "Encoder model failed to instantiate: "},
}};

// The text to show for `original`: its replacement when the table has one, else `original` itself.
constexpr std::string_view text(std::string_view original) {
    for (const auto& [from, to] : replacements) {
        if (from == original) return to;
    }
    return original;
}

}  // namespace DuzudAdeve::PlatformWording
