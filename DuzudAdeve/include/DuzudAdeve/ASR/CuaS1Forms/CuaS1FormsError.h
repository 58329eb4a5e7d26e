#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The option scorer's refusals: a request it cannot encode, a model whose interface differs, outputs
// that break its rules.
class CuaS1FormsError : public platform::LocalizedError {
public:
    enum class Kind { invalidOptionCount, emptyOption, invalidModel, invalidOutput, emptyContext };

    static CuaS1FormsError invalidOptionCount(int count);
    static CuaS1FormsError emptyOption(int index);
    static CuaS1FormsError invalidModel(const std::string& message);
    static CuaS1FormsError invalidOutput(const std::string& message);
    static CuaS1FormsError emptyContext();

    Kind kind() const { return kind_; }
    // The count received, or the empty option's index; 0 for the other cases.
    int number() const { return number_; }
    // The text of invalidModel and invalidOutput; empty for the other cases.
    const std::string& message() const { return message_; }

    bool operator==(const CuaS1FormsError& other) const {
        return kind_ == other.kind_ && number_ == other.number_ && message_ == other.message_;
    }

private:
    CuaS1FormsError(Kind kind, int number, std::string message, const std::string& description)
        : LocalizedError(description), kind_(kind), number_(number), message_(std::move(message)) {}

    Kind kind_;
    int number_;
    std::string message_;
};

}  // namespace DuzudAdeve
