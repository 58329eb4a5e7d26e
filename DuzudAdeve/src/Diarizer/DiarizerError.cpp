/*
 * Turns an error kind, and for processingFailed its detail, into the message handed to the
 * LocalizedError base.
 */
#include "DuzudAdeve/Diarizer/DiarizerError.h"

#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

// The base is initialized before the members, so describe reads `detail` before it is moved into
// detail_.
DiarizerError::DiarizerError(Kind kind, std::string detail)
    : platform::LocalizedError(describe(kind, detail)), kind_(kind), detail_(std::move(detail)) {}

std::string DiarizerError::describe(Kind kind, const std::string& detail) {
    // Only processingFailed shows the detail in its text; for the other kinds it is still kept in
    // detail_.
    switch (kind) {
        case Kind::processingFailed:
            return "Processing failed: " + detail;
        case Kind::notInitialized:
            return "Diarization system not initialized. Call initialize() first.";
        case Kind::modelDownloadFailed:
            return "Failed to download required models.";
        case Kind::modelCompilationFailed:
            return std::string(platform::PlatformWording::text("Failed to compile CoreML models."));
        case Kind::embeddingExtractionFailed:
            return "Failed to extract speaker embedding from audio.";
        case Kind::invalidAudioData:
            return "Invalid audio data provided.";
        case Kind::memoryAllocationFailed:
            return std::string(platform::PlatformWording::text("Failed to allocate ANE-aligned memory."));
        case Kind::invalidArrayBounds:
            return "Array bounds exceeded for zero-copy view.";
    }
    // Reached only by a value outside the kinds handled above.
    return "Unknown diarizer error.";
}

}  // namespace DuzudAdeve
