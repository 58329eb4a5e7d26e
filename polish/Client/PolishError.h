#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace LorvanPolish {

// The error of every language-model job; what() is the sentence the user reads.
class PolishError : public platform::LocalizedError {
public:
    enum class Kind { backendFailed, timedOut, missingAPIKey };

    // The message itself, unchanged.
    static PolishError backendFailed(const std::string& message) { return {Kind::backendFailed, message}; }
    static PolishError timedOut() { return {Kind::timedOut, "The polish backend timed out."}; }
    static PolishError missingAPIKey() {
        return {Kind::missingAPIKey, "This endpoint needs a token. Save one in Models."};
    }

    Kind kind() const { return kind_; }

private:
    PolishError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
    Kind kind_;
};

}  // namespace LorvanPolish
