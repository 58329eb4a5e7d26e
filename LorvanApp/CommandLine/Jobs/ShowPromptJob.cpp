/*
 * Builds a polishing context from positional arguments and the saved preferences, passes it with
 * the text to the prompt builder and prints the result.
 */
#include <optional>
#include <string>

#include "LorvanApp/CommandLine/Jobs/Jobs.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "polish/Polishers/PolishPrompt.h"

namespace LorvanApp::CLI {

// `--show-prompt [de|en] [text] [app]`: the exact prompt a polisher would send, saved preferences
// included; nothing is sent.
int showPromptJob(const JobCall& call) {
    const auto& arguments = call.arguments;
    // Anything other than en, including a missing argument, selects German, for both the sample
    // sentence and the context's language.
    const bool english = arguments.size() >= 3 && arguments[2] == "en";
    std::string text = english ? "um so can you send me the deck real quick"
                               : "\u00e4hm sag mal kannst du mir bitte kurz die pr\u00e4sentation schicken";
    // The arguments are positional, so naming an app at index 4 requires giving a language and a
    // text before it.
    if (arguments.size() >= 4) text = arguments[3];
    LorvanPolish::PolishContext context;
    if (arguments.size() >= 5) context.targetApp = arguments[4];
    context.language = english ? LorvanCore::TranscriptionLanguage::english : LorvanCore::TranscriptionLanguage::german;
    context.preferences = call.setup.settings().polishPreferences();
    call.out << call.shown(LorvanPolish::PolishPromptProbe::build(text, context)) << "\n" << std::flush;
    return 0;
}

}  // namespace LorvanApp::CLI
