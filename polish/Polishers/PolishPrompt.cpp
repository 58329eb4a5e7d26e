/*
 * Joins instructions, optional hint and dictation into one prompt string.
 */
#include "polish/Polishers/PolishPrompt.h"

#include "LorvanCore/Polishing/PolishInstructions.h"

namespace LorvanPolish {

std::string PolishPrompt::build(const std::string& text, const PolishContext& context) {
    // An unset language compares unequal to German and so gets the English headings.
    const bool german = context.language == LorvanCore::TranscriptionLanguage::german;
    std::string prompt =
        LorvanCore::PolishInstructions::build(context.language, context.targetApp, context.preferences);
    if (context.styleHint) {
        prompt += german ? "\n\nZusätzlich: " : "\n\nAdditionally: ";
        prompt += *context.styleHint;
        // The full stop is added here, so a hint comes without one: "Be brief" becomes
        // "Additionally: Be brief."
        prompt += '.';
    }
    prompt += german ? "\n\nDiktat:\n" : "\n\nDictation:\n";
    prompt += text;
    return prompt;
}

}  // namespace LorvanPolish
