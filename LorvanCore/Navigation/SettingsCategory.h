#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace LorvanCore {

// The categories of the settings window.
enum class SettingsCategory { general, dictation, meetings, models, permissions, storage, help };

struct SettingsCategories {
    SettingsCategories() = delete;
    static constexpr std::array<SettingsCategory, 7> allCases{
        SettingsCategory::general, SettingsCategory::dictation,   SettingsCategory::meetings,
        SettingsCategory::models,  SettingsCategory::permissions, SettingsCategory::storage,
        SettingsCategory::help};
    static std::string rawValue(SettingsCategory c);
    static std::string id(SettingsCategory c) { return rawValue(c); }
    static std::optional<SettingsCategory> fromRawValue(std::string_view raw);
    static std::string title(SettingsCategory c);
    static std::string symbol(SettingsCategory c);
    static std::vector<std::string> keywords(SettingsCategory c);

    // The sidebar's sections, in order.
    static std::vector<std::pair<std::string, std::vector<SettingsCategory>>> groups();
    // Whether the category belongs in the sidebar for the text in the search field.
    static bool matches(SettingsCategory c, std::string_view query);
};

}  // namespace LorvanCore
