#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The error of the Nemotron 3 diarizer: its models, their loading and its steps.
class Nemotron3Error : public platform::LocalizedError {
public:
    enum class Kind { modelLoadFailed, inferenceFailed, invalidState };

    Nemotron3Error(Kind kind, std::string payload);

    Kind kind() const { return kind_; }
    const std::string& payload() const { return payload_; }

    static std::string describe(Kind kind, const std::string& payload);

private:
    Kind kind_;
    std::string payload_;
};

}  // namespace DuzudAdeve
