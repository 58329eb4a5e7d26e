/*
 * Defines the languages Chatterbox accepts and builds the errors its stages throw. Each factory
 * sets a kind for code to branch on and a finished message for people; the two length errors also
 * carry the token count and the budget. validate() ties the halves together: it looks the
 * lowercased code up in the supported set, and the error it throws lists that same set.
 */
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxError.h"

#include <cstdio>

#include "DuzudAdeve/TTS/Chatterbox/ChatterboxConstants.h"
#include "DuzudAdeve/TTS/Chatterbox/ChatterboxLanguage.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace ChatterboxConstants {

std::set<std::string> supportedLanguages() {
    static const std::set<std::string> codes{"ar", "da", "de", "el", "en", "es", "fi", "fr", "hi",
                                             "it", "ms", "nl", "no", "pl", "pt", "sv", "sw", "tr"};
    return codes;
}

// validate() does not consult this list; these codes are refused because they are absent from the
// supported one.
std::set<std::string> unsupportedLanguages() {
    static const std::set<std::string> codes{"zh", "ja", "he", "ko", "ru"};
    return codes;
}

}  // namespace ChatterboxConstants

std::string ChatterboxLanguage::normalized() const {
    return platform::text::lowercased(code);
}

// Case does not matter, so "EN" passes, but `code` itself keeps the caller's spelling. An empty
// code is refused, and the error carries the lowercased form.
void ChatterboxLanguage::validate() const {
    const std::string lowered = normalized();
    if (!ChatterboxConstants::supportedLanguages().contains(lowered)) throw ChatterboxError::unsupportedLanguage(lowered);
}

// `text` is the bare detail, such as the refused code, while `description` is the whole sentence
// handed to the base class.
ChatterboxError::ChatterboxError(Kind kind, std::string text, const std::string& description, long long tokens,
                                 long long max)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)), tokens_(tokens), max_(max) {}

ChatterboxError ChatterboxError::downloadFailed(const std::string& message) {
    return {Kind::downloadFailed, message, "Chatterbox download failed: " + message};
}

ChatterboxError ChatterboxError::modelNotFound(const std::string& message) {
    return {Kind::modelNotFound, message, "Chatterbox model not found: " + message};
}

ChatterboxError ChatterboxError::malformedAsset(const std::string& message) {
    return {Kind::malformedAsset, message, "Chatterbox asset is malformed: " + message};
}

ChatterboxError ChatterboxError::unsupportedLanguage(const std::string& code) {
    std::string supported;
    for (const std::string& language : ChatterboxConstants::supportedLanguages()) {  // a sorted set
        // The separator goes before every entry but the first, giving "ar, da, de".
        supported += (supported.empty() ? "" : ", ") + language;
    }
    return {Kind::unsupportedLanguage, code,
            "Chatterbox language '" + code +
                "' is not supported by the C++ frontend yet (needs language-specific text preprocessing). "
                "Supported: " +
                supported};
}

// The detail text is left empty, as the two numbers hold the facts.
ChatterboxError ChatterboxError::textTooLong(long long tokens, long long max) {
    return {Kind::textTooLong, {},
            "Text tokenizes to " + std::to_string(tokens) + " BPE tokens but the usable budget is " +
                std::to_string(max) + " (the prefill window minus the voice's conditioning); split the text",
            tokens, max};
}

ChatterboxError ChatterboxError::generationTooLong(long long tokens, long long max) {
    char seconds[64];
    // Speech runs at 25 tokens a second, so a budget of 500 prints as "20.0". snprintf gives the
    // single decimal, where std::to_string would print six.
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(max) / 25.0);
    return {Kind::generationTooLong, {},
            "Generated " + std::to_string(tokens) + " speech tokens but the usable budget is " + std::to_string(max) +
                " \u2248 " + seconds +
                " s of audio (the flow bucket minus the voice's prompt tokens); split the text or load "
                "ChatterboxNanoOutputCapacity.extended (Nano only)",
            tokens, max};
}

// The general kind, used for an unknown engine variant as well as for a model output that is
// absent or too short.
ChatterboxError ChatterboxError::processingFailed(const std::string& message) {
    return {Kind::processingFailed, message, "Chatterbox synthesis failed: " + message};
}

}  // namespace DuzudAdeve
