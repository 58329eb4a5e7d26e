/*
 * Builds the ASR errors through one factory per kind, each joining the kind and a raw detail with
 * the sentence a user reads. The detail is kept apart from the sentence, so a caller need not cut
 * it out of the wording.
 */
#include "DuzudAdeve/ASR/ASRError.h"

#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

ASRError ASRError::processingFailed(const std::string& message) {
    return ASRError(Kind::processingFailed, message, "ASR processing failed: " + message);
}
// The message is the whole description, with no prefix, so it has to make sense by itself.
ASRError ASRError::unsupportedPlatform(const std::string& message) {
    return ASRError(Kind::unsupportedPlatform, message, message);
}
ASRError ASRError::streamingConversionFailed(const std::string& underlyingDescription) {
    return ASRError(Kind::streamingConversionFailed, underlyingDescription,
                    "Streaming audio conversion failed: " + underlyingDescription);
}
// Just the path is kept as the separate detail; the underlying description lives on in the
// sentence alone.
ASRError ASRError::fileAccessFailed(const std::string& path, const std::string& underlyingDescription) {
    return ASRError(Kind::fileAccessFailed, path,
                    "Failed to access audio file at " + path + ": " + underlyingDescription);
}
// The wording lookup gets the fixed prefix alone; the caller's message is appended to its result
// as given.
ASRError ASRError::encoderInstantiationFailed(const std::string& message) {
    return ASRError(
        Kind::encoderInstantiationFailed, message,
        std::string(platform::PlatformWording::text("Encoder ANE program failed to instantiate: ")) + message);
}
// This kind has no detail from the caller, so the second argument is empty.
ASRError ASRError::notInitialized() {
    return ASRError(Kind::notInitialized, {}, "AsrManager not initialized. Call initialize() first.");
}
ASRError ASRError::invalidAudioData() {
    return ASRError(Kind::invalidAudioData, {}, "Invalid audio data provided. Must be at least 300ms of 16kHz audio.");
}
ASRError ASRError::modelLoadFailed() {
    return ASRError(Kind::modelLoadFailed, {},
                    std::string(platform::PlatformWording::text("Failed to load Parakeet CoreML models.")));
}
ASRError ASRError::modelCompilationFailed() {
    return ASRError(
        Kind::modelCompilationFailed, {},
        std::string(platform::PlatformWording::text("CoreML model compilation failed after recovery attempts.")));
}

ASRError ASRError::invalidConfiguration(const std::string& message) {
    return ASRError(Kind::invalidConfiguration, message, "Invalid ASR configuration: " + message);
}

}  // namespace DuzudAdeve
