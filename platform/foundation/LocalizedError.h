#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// Base of every error enumeration the user may read: what() is the user-facing description.
// Derived classes carry a nested Kind with their cases.
class LocalizedError : public std::runtime_error {
public:
    explicit LocalizedError(const std::string& description) : std::runtime_error(description) {}
    std::string errorDescription() const { return what(); }
};

// The task runtime's cancellation: thrown when a stop token was honoured.
class CancellationError : public std::runtime_error {
public:
    CancellationError() : std::runtime_error("The operation was cancelled.") {}
};

}  // namespace platform
