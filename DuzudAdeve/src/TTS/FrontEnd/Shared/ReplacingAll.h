#pragma once
#include <string>
#include <string_view>

namespace DuzudAdeve {

// The text with every occurrence of `from` (not empty) replaced by `to`, left to right.
inline std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace DuzudAdeve
