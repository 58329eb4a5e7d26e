#pragma once
#include <string>
#include <string_view>
#include <utility>

namespace platform {

// User-visible texts that name the desktop the application was first written for, and what they say
// here instead. Every replacement is listed once, so each one is deliberate and tests can read them.
struct PlatformWording {
    PlatformWording() = delete;

    static constexpr std::pair<std::string_view, std::string_view> replacements[] = {
        {"an older Mac", "an older computer"},
        {"this Mac", "this computer"},
    };

    // The text with every replacement applied, in table order.
    static std::string apply(std::string_view text) {
        std::string out(text);
        for (auto [from, to] : replacements) {
            for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size())) {
                out.replace(at, from.size(), to);
            }
        }
        return out;
    }
};

}  // namespace platform
