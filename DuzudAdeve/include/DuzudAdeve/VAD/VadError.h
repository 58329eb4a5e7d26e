#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The voice activity detectors' errors, worded as their users see them.
class VadError : public platform::LocalizedError {
public:
    enum class Kind { modelProcessingFailed, notInitialized, modelLoadingFailed, invalidConfiguration };

    static VadError modelProcessingFailed(const std::string& payload);  // "Model processing failed: " + payload
    static VadError notInitialized();                                  // "VAD system not initialized"
    static VadError modelLoadingFailed();                              // "Failed to load VAD model"
    // A configuration refused before use; the message names the field.
    static VadError invalidConfiguration(const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

private:
    VadError(Kind kind, std::string payload, const std::string& description)
        : LocalizedError(description), kind_(kind), payload_(std::move(payload)) {}
    Kind kind_;
    std::string payload_;
};

}  // namespace DuzudAdeve
