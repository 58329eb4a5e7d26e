/*
 * Pairs a failure kind that callers can branch on with a free-text payload, both handed over at
 * construction and read back through const accessors.
 */
#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The error of the streaming and offline Sortformer diarizers.
class SortformerError : public platform::LocalizedError {
public:
    enum class Kind {
        modelLoadFailed,
        preprocessorFailed,
        inferenceFailed,
        invalidState,
        configurationError,
        insufficientChunkLength,
        insufficientPredsLength,
        notInitialized,    // no payload
        invalidAudioData,  // no payload
    };

    // The empty default lets the payload-free kinds be built from the kind alone.
    explicit SortformerError(Kind kind, std::string payload = {});

    Kind kind() const { return kind_; }
    // The reference dies with this error, so copy the text to keep it longer.
    const std::string& payload() const { return payload_; }

    static std::string describe(Kind kind, const std::string& payload);

private:
    Kind kind_;
    std::string payload_;
};

}  // namespace DuzudAdeve
