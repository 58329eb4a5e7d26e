#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// The sections of the main window.
enum class AppSection { live, notes, dictation, dictionary, stats };

struct AppSections {
    AppSections() = delete;
    static constexpr std::array<AppSection, 5> allCases{AppSection::live, AppSection::notes, AppSection::dictation,
                                                        AppSection::dictionary, AppSection::stats};
    static std::string rawValue(AppSection s);
    static std::string id(AppSection s) { return rawValue(s); }
    static std::optional<AppSection> fromRawValue(std::string_view raw);
    static std::string title(AppSection s);
    static std::string symbol(AppSection s);

    // Every section, without the live page when nothing is being recorded.
    static std::vector<AppSection> visible(bool recording);
    // Where the main window opens: the live page while recording, never when not.
    static AppSection opening(bool recording, AppSection current);
};

}  // namespace LorvanCore
