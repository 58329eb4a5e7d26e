/*
 * Builds the message text for each error kind and passes it to the LocalizedError base, while the
 * raw kind and payload stay in members.
 */
#include "DuzudAdeve/Diarizer/Sortformer/SortformerError.h"

namespace DuzudAdeve {

// The base is initialised before the members, so describe() must work from its arguments alone. It
// reads payload by const reference, which leaves the string intact for the later move into
// payload_.
SortformerError::SortformerError(Kind kind, std::string payload)
    : platform::LocalizedError(describe(kind, payload)), kind_(kind), payload_(std::move(payload)) {}

std::string SortformerError::describe(Kind kind, const std::string& payload) {
    switch (kind) {
        case Kind::modelLoadFailed:
            return "Failed to load Sortformer model: " + payload;
        case Kind::preprocessorFailed:
            return "Preprocessor failed: " + payload;
        case Kind::inferenceFailed:
            return "Inference failed: " + payload;
        case Kind::invalidState:
            return "Invalid state: " + payload;
        case Kind::configurationError:
            return "Configuration error: " + payload;
        case Kind::insufficientChunkLength:
            return "Insufficient chunk length: " + payload;
        case Kind::insufficientPredsLength:
            return "Insufficient preds length: " + payload;
        case Kind::notInitialized:
            // This kind and invalidAudioData have fixed texts: a payload given with them is kept
            // in payload_ but does not appear in the message.
            return "Sortformer diarizer not initialized. Call initialize() first.";
        case Kind::invalidAudioData:
            return "Invalid audio data provided.";
    }
    return "Unknown Sortformer error.";
}

}  // namespace DuzudAdeve
