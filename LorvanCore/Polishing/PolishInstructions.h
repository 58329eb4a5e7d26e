#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "LorvanCore/Dictation/PolishPreferences.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanCore {

// What a language model is told when it polishes one dictation: the fixed formatter texts of the
// dictation's language, the user's e-mail options and own instructions, the dictionary sentence and a
// sentence about the application the text goes to. German texts only for `german`.
struct PolishInstructions {
    PolishInstructions() = delete;

    // The four shapes a polished text can take.
    enum class Shape { email, bullets, message, prose };
    static constexpr std::array<Shape, 4> allShapes{Shape::email, Shape::bullets, Shape::message, Shape::prose};
    static std::string rawValue(Shape shape);
    // Exactly the four raw values, case-sensitive.
    static std::optional<Shape> shapeFromRawValue(std::string_view raw);

    // Applications that render Markdown, by lower-case name.
    static const std::unordered_set<std::string>& markdownApps();

    static std::string build(std::optional<TranscriptionLanguage> language, const std::optional<std::string>& targetApp,
                             const PolishPreferences& preferences);
    // The formatting text of the language, trimmed.
    static std::string defaultFormatting(std::optional<TranscriptionLanguage> language);
    // The model's role and absolute rules, ending with a line feed.
    static std::string_view baseText(std::optional<TranscriptionLanguage> language);

    // Keeps each line's leading spaces and reduces every other run of two or more spaces to one.
    static std::string tidy(std::string_view text);
};

}  // namespace LorvanCore
