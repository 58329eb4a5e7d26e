/*
 * Builds the LuxTTS errors through one named factory per failure, all passing through a single
 * constructor. Each factory pairs a kind, for code that branches on the failure, with the raw
 * detail and a complete sentence for display.
 */
#include "DuzudAdeve/TTS/LuxTTS/LuxTtsError.h"

#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

// The factories return braced lists, which compile only while this constructor is not explicit.
LuxTtsError::LuxTtsError(Kind kind, std::string text, std::string underlying, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)), underlying_(std::move(underlying)) {}

LuxTtsError LuxTtsError::downloadFailed(const std::string& message) {
    return {Kind::downloadFailed, message, {}, "LuxTTS model download failed: " + message};
}
LuxTtsError LuxTtsError::modelFileNotFound(const std::string& message) {
    return {Kind::modelFileNotFound, message, {}, "LuxTTS model file not found: " + message};
}
// The stored text is the model name alone; the cause is kept separately as the underlying error.
LuxTtsError LuxTtsError::corruptedModel(const std::string& name, const std::string& underlying) {
    return {Kind::corruptedModel, name, underlying, "LuxTTS model " + name + " failed to load: " + underlying};
}
LuxTtsError LuxTtsError::tokenizerFailed(const std::string& message) {
    return {Kind::tokenizerFailed, message, {}, "LuxTTS tokenizer failure: " + message};
}
LuxTtsError LuxTtsError::invalidPromptAudio(const std::string& message) {
    return {Kind::invalidPromptAudio, message, {}, "LuxTTS prompt audio invalid: " + message};
}
LuxTtsError LuxTtsError::inputTooLong(const std::string& message) {
    // Only the fixed sentence goes through PlatformWording; the caller's message is appended as it
    // came.
    return {Kind::inputTooLong, message, {},
            std::string(platform::PlatformWording::text("LuxTTS input exceeds the fixed CoreML shape bucket: ")) +
                message};
}
// The stored text is the bare comparison, such as "12 < 40" for 12 frames and 40 tokens, while the
// description explains its effect.
LuxTtsError LuxTtsError::degenerateDuration(long long featuresLength, long long tokensCount) {
    return {Kind::degenerateDuration, std::to_string(featuresLength) + " < " + std::to_string(tokensCount), {},
            "LuxTTS duration estimate is degenerate: features length " + std::to_string(featuresLength) + " < " +
                "token count " + std::to_string(tokensCount) + " yields < 1 frame per token, which would collapse " +
                "every frame onto the pad slot (prompt too short or too many tokens)"};
}
LuxTtsError LuxTtsError::inferenceFailed(const std::string& stage, const std::string& underlying) {
    return {Kind::inferenceFailed, stage, underlying, "LuxTTS inference failed at " + stage + ": " + underlying};
}
// There is no detail to carry, so text and underlying stay empty.
LuxTtsError LuxTtsError::notInitialized() {
    return {Kind::notInitialized, {}, {}, "LuxTTS is not initialized. Call initialize() first."};
}

}  // namespace DuzudAdeve
