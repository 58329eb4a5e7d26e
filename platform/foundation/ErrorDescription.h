#pragma once
#include <exception>
#include <string>
#include <string_view>

namespace platform {

// The user-facing description of a stored error: what() of a std::exception, otherwise (an error
// of another type, or no error at all) `fallback`, which each caller words as its messages do.
inline std::string describe(const std::exception_ptr& error, std::string_view fallback) {
    if (!error) return std::string(fallback);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return std::string(fallback);
    }
}

// Whether a stored error is an `Error` (or of a type derived from it); false for no error.
template <class Error>
bool isError(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const Error&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace platform
