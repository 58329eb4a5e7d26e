/*
 * Builds the exception that offline diarization throws. Named factories pair a failure kind with
 * its detail, and the constructor turns both into readable text through describe() and hands it to
 * the base class. The kind and the raw detail are kept beside that text, so a handler can branch
 * without parsing it.
 */
#include "DuzudAdeve/Diarizer/Offline/OfflineDiarizationError.h"

namespace DuzudAdeve {

// The base class is initialised before the members, so describe() reads message while it is still
// intact; only then is it moved into message_.
OfflineDiarizationError::OfflineDiarizationError(Kind kind, std::string message)
    : platform::LocalizedError(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

std::string OfflineDiarizationError::describe(Kind kind, const std::string& message) {
    switch (kind) {
        case Kind::modelNotLoaded:
            return "Model not loaded: " + message;
        case Kind::invalidConfiguration:
            return "Invalid configuration: " + message;
        case Kind::invalidBatchSize:
            return "Invalid batch size: " + message;
        case Kind::processingFailed:
            return "Processing failed: " + message;
        case Kind::exportFailed:
            return "Failed to export data: " + message;
        case Kind::noSpeechDetected:
            return "No speech detected in audio";
    }
    // Reached only by a kind value outside the listed cases; leaving out a default label lets
    // compilers warn when a new kind has no text.
    return "Unknown offline diarization error";
}

OfflineDiarizationError OfflineDiarizationError::modelNotLoaded(const std::string& message) {
    return {Kind::modelNotLoaded, message};
}
OfflineDiarizationError OfflineDiarizationError::invalidConfiguration(const std::string& message) {
    return {Kind::invalidConfiguration, message};
}
OfflineDiarizationError OfflineDiarizationError::invalidBatchSize(const std::string& message) {
    return {Kind::invalidBatchSize, message};
}
OfflineDiarizationError OfflineDiarizationError::processingFailed(const std::string& message) {
    return {Kind::processingFailed, message};
}
OfflineDiarizationError OfflineDiarizationError::exportFailed(const std::string& message) {
    return {Kind::exportFailed, message};
}
OfflineDiarizationError OfflineDiarizationError::noSpeechDetected() {
    return {Kind::noSpeechDetected, {}};
}

}  // namespace DuzudAdeve
