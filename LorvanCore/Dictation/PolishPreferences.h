#pragma once
#include <string>

#include "LorvanCore/Dictation/Vocabulary.h"

namespace LorvanCore {

// The user's polishing options, assembled by the settings member by member.
struct PolishPreferences {
    std::string prompt;
    bool emailShortParagraphs = false;
    bool emailBlankLines = true;
    bool emailBullets = true;
    Vocabulary vocabulary;
    bool operator==(const PolishPreferences&) const = default;
};

}  // namespace LorvanCore
