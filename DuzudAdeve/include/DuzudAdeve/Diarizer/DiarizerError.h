/*
 * Pairs a machine-readable kind with an optional text, so callers can branch on the one and show
 * the other.
 */
#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Errors of the diarizer family.
class DiarizerError : public platform::LocalizedError {
public:
    enum class Kind {
        processingFailed,  // carries a text
        notInitialized,
        modelDownloadFailed,
        modelCompilationFailed,
        embeddingExtractionFailed,
        invalidAudioData,
        memoryAllocationFailed,
        invalidArrayBounds,
    };

    // The detail may be left out, as the memory optimizer's factory does; `detail()` is then
    // empty.
    explicit DiarizerError(Kind kind, std::string detail = {});

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

    // Static, so it needs no error object and can run before the base class is constructed.
    static std::string describe(Kind kind, const std::string& detail);

private:
    Kind kind_;
    std::string detail_;
};

}  // namespace DuzudAdeve
