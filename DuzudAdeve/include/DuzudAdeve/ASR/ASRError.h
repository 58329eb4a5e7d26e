#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The Parakeet recogniser's errors. Underlying errors travel as their descriptions.
class ASRError : public platform::LocalizedError {
public:
    enum class Kind {
        processingFailed,
        unsupportedPlatform,
        streamingConversionFailed,
        fileAccessFailed,
        encoderInstantiationFailed,
        notInitialized,
        invalidAudioData,
        modelLoadFailed,
        modelCompilationFailed,
        invalidConfiguration,
    };

    static ASRError processingFailed(const std::string& message);
    static ASRError unsupportedPlatform(const std::string& message);
    static ASRError streamingConversionFailed(const std::string& underlyingDescription);
    static ASRError fileAccessFailed(const std::string& path, const std::string& underlyingDescription);
    static ASRError encoderInstantiationFailed(const std::string& message);
    static ASRError notInitialized();
    static ASRError invalidAudioData();
    static ASRError modelLoadFailed();
    static ASRError modelCompilationFailed();
    // The message names the field ("tdtConfig.blankId must be >= 0, got -1").
    static ASRError invalidConfiguration(const std::string& message);

    Kind kind() const { return kind_; }
    // The payload text: the message, the underlying description, or the path for fileAccessFailed.
    const std::string& message() const { return message_; }

private:
    ASRError(Kind kind, std::string message, const std::string& description)
        : LocalizedError(description), kind_(kind), message_(std::move(message)) {}

    Kind kind_;
    std::string message_;
};

}  // namespace DuzudAdeve
