#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {

// The one error of the bucket backup: the HTTP status (0 without an answer), the service's error code
// and a sentence for the user.
class ObjectStorageError : public platform::LocalizedError {
public:
    ObjectStorageError(int status, std::optional<std::string> code, std::string message);

    int status() const { return status_; }
    const std::optional<std::string>& code() const { return code_; }
    const std::string& message() const { return message_; }
    bool operator==(const ObjectStorageError& other) const {
        return status_ == other.status_ && code_ == other.code_ && message_ == other.message_;
    }

    // The error for an answer outside the success statuses: the common configuration mistakes as plain
    // sentences, anything else with the status and the server's own message.
    static ObjectStorageError from(int status, std::string_view body, const std::string& bucket);
    static std::string describe(int status, std::string_view body, const std::string& bucket);
    // The text of the first element `<name>…</name>` in a UTF-8 body, as written (entities too).
    static std::optional<std::string> tag(std::string_view name, std::string_view body);

private:
    int status_;
    std::optional<std::string> code_;
    std::string message_;
};

}  // namespace LorvanCore
