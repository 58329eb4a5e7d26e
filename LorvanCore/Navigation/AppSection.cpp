/*
 * Keeps the texts of the main window's sections in one table and decides which sections can be
 * seen and opened. The live section depends on whether a recording is running.
 */
#include "LorvanCore/Navigation/AppSection.h"

namespace LorvanCore {

namespace {

struct Row {
    const char* raw;
    const char* title;
    const char* symbol;
};

// The rows carry no enum value, so only their order ties them to AppSection: stats is 4 and reads
// the fifth row.
constexpr Row kRows[] = {
    {"live", "Live Meeting", "record.circle"}, {"notes", "Meetings", "text.bubble"},
    {"dictation", "Dictation", "mic"},         {"dictionary", "Dictionary", "character.book.closed"},
    {"stats", "Statistics", "chart.bar"},
};

}  // namespace

std::string AppSections::rawValue(AppSection s) {
    return kRows[static_cast<int>(s)].raw;
}
std::string AppSections::title(AppSection s) {
    return kRows[static_cast<int>(s)].title;
}
std::string AppSections::symbol(AppSection s) {
    return kRows[static_cast<int>(s)].symbol;
}

std::optional<AppSection> AppSections::fromRawValue(std::string_view raw) {
    for (auto s : allCases) {
        if (raw == rawValue(s)) return s;
    }
    return std::nullopt;
}

std::vector<AppSection> AppSections::visible(bool recording) {
    std::vector<AppSection> out;
    for (auto s : allCases) {
        if (s != AppSection::live || recording) out.push_back(s);
    }
    return out;
}

// A recording overrides the current section. Without one, live falls back to notes, because
// visible(false) does not list live.
AppSection AppSections::opening(bool recording, AppSection current) {
    if (recording) return AppSection::live;
    return current == AppSection::live ? AppSection::notes : current;
}

}  // namespace LorvanCore
