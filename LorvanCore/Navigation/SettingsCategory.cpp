/*
 * Supplies the texts, search words and sidebar grouping of the settings categories. Lookups index
 * one table by enum value, and the search field's text is tested against a category's title and
 * keywords.
 */
#include "LorvanCore/Navigation/SettingsCategory.h"

#include "LorvanCore/Services/AppIdentity.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace LorvanCore {

namespace {

struct CategoryRow {
    const char* raw;
    const char* title;
    const char* symbol;
    std::vector<std::string> keywords;
};

// Built on the first call and then kept, so references into it stay valid. The rows must follow
// the order of SettingsCategory, because row() indexes by its integer value. Keywords must be
// lower case: matches() lowers the query but not them.
const std::vector<CategoryRow>& rows() {
    static const std::vector<CategoryRow> table{
        {"general", "General", "slider.horizontal.3", {"language", "appearance", "startup", "sprache"}},
        {"dictation",
         "Dictation",
         "mic",
         {"hotkey", "shortcut", "key", "microphone", "mic", "polish", "taste", "mikrofon"}},
        {"meetings",
         "Meetings",
         "person.2.wave.2",
         {"recording", "call", "room", "speaker", "summary", "echo", "notes", "aufnahme", "besprechung"}},
        {"models", "Models", "cpu", {"whisper", "endpoint", "token", "api", "local", "llm", "download", "modell"}},
        {"permissions",
         "Permissions",
         "lock.shield",
         {"microphone", "accessibility", "privacy", "audio", "berechtigung", "zugriff"}},
        {"storage",
         "Storage",
         "internaldrive",
         {"transcripts", "recordings", "disk", "delete", "retention", "speicher", "s3", "bucket", "backup", "vantora",
          "minio", "sync", "cloud"}},
        {"help",
         "Help",
         "questionmark.circle",
         {"faq", "support", "contact", "problem", "bug", "feedback", "version", "update", "log", "privacy", "hilfe",
          "kontakt"}},
    };
    return table;
}

const CategoryRow& row(SettingsCategory c) {
    return rows()[static_cast<std::size_t>(c)];
}

}  // namespace

std::string SettingsCategories::rawValue(SettingsCategory c) {
    return row(c).raw;
}
std::string SettingsCategories::title(SettingsCategory c) {
    return row(c).title;
}
std::string SettingsCategories::symbol(SettingsCategory c) {
    return row(c).symbol;
}
std::vector<std::string> SettingsCategories::keywords(SettingsCategory c) {
    return row(c).keywords;
}

std::optional<SettingsCategory> SettingsCategories::fromRawValue(std::string_view raw) {
    for (auto c : allCases) {
        if (raw == rawValue(c)) return c;
    }
    return std::nullopt;
}

// Each category appears in exactly one group. A new one has to be added here as well as to
// allCases and the table, or the groups will lack it.
std::vector<std::pair<std::string, std::vector<SettingsCategory>>> SettingsCategories::groups() {
    return {
        {"Settings", {SettingsCategory::general, SettingsCategory::dictation, SettingsCategory::meetings}},
        {"Engine", {SettingsCategory::models, SettingsCategory::permissions, SettingsCategory::storage}},
        {AppIdentity::name, {SettingsCategory::help}},
    };
}

// The query must occur as one piece inside the title or inside a single keyword. "Mic" becomes
// "mic" and finds dictation and permissions through "microphone", while "cloud sync" finds
// nothing, since storage holds the two words as separate keywords.
bool SettingsCategories::matches(SettingsCategory c, std::string_view query) {
    std::string q = platform::text::lowercased(platform::text::trimmingSpacesAndTabs(query));
    // A blank query filters nothing, so every category matches.
    if (q.empty()) return true;
    if (platform::text::lowercased(title(c)).find(q) != std::string::npos) return true;
    // Reads the row directly, because keywords() would copy the whole list for each category
    // tested.
    for (const auto& keyword : row(c).keywords) {
        if (keyword.find(q) != std::string::npos) return true;
    }
    return false;
}

}  // namespace LorvanCore
