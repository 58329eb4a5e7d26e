#pragma once
#include <optional>
#include <string>

#include "LorvanCore/Dictation/PolishPreferences.h"
#include "LorvanCore/Settings/TranscriptionLanguage.h"

namespace LorvanPolish {

// What a polisher knows about one dictation.
struct PolishContext {
    std::optional<std::string> targetApp;  // the application the text will be pasted into
    std::optional<std::string> styleHint;  // one extra instruction for the model
    std::optional<LorvanCore::TranscriptionLanguage> language;
    LorvanCore::PolishPreferences preferences;

    bool operator==(const PolishContext&) const = default;

    // No application, hint or language, and the preferences of fresh settings.
    static const PolishContext& none() {
        static const PolishContext context{};
        return context;
    }
};

}  // namespace LorvanPolish
