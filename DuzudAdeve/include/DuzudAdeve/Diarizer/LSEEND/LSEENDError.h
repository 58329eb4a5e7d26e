#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The error of the LS-EEND model, its feature session and its diarizer. The message is the whole
// description.
class LSEENDError : public platform::LocalizedError {
public:
    enum class Kind {
        initializationFailed,
        inferenceFailed,
        invalidInputSize,
        notInitialized,  // no message of its own
    };

    explicit LSEENDError(Kind kind, std::string message = {});

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

private:
    Kind kind_;
    std::string message_;
};

}  // namespace DuzudAdeve
