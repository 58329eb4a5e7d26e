/*
 * Gives the offline diarizer one throwable type: named factories build the error, and a catcher
 * branches on kind() and reads the detail from message().
 */
#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The offline diarizer's errors; every case but noSpeechDetected carries a message.
class OfflineDiarizationError : public platform::LocalizedError {
public:
    enum class Kind {
        modelNotLoaded,
        invalidConfiguration,
        invalidBatchSize,
        processingFailed,
        exportFailed,
        noSpeechDetected,
    };

    static OfflineDiarizationError modelNotLoaded(const std::string& message);
    static OfflineDiarizationError invalidConfiguration(const std::string& message);
    static OfflineDiarizationError invalidBatchSize(const std::string& message);
    static OfflineDiarizationError processingFailed(const std::string& message);
    static OfflineDiarizationError exportFailed(const std::string& message);
    static OfflineDiarizationError noSpeechDetected();

    Kind kind() const { return kind_; }
    // The reference lives only as long as this error object; copy the string to keep it past the
    // catch block.
    const std::string& message() const { return message_; }

    static std::string describe(Kind kind, const std::string& message);

private:
    // Private, so code outside the class must pick a factory, which ties each kind to whether it
    // takes a message; a new Kind needs its own factory.
    OfflineDiarizationError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
};

}  // namespace DuzudAdeve
