#pragma once
#include <string>

#include "polish/Polishers/PolishContext.h"

namespace LorvanPolish {

// The prompt a polisher sends: the instructions for the context, an optional style hint, then the
// dictation under its heading.
struct PolishPrompt {
    PolishPrompt() = delete;
    static std::string build(const std::string& text, const PolishContext& context);
};

// What the command line prints to show the prompt without sending it: the very same text.
using PolishPromptProbe = PolishPrompt;

}  // namespace LorvanPolish
