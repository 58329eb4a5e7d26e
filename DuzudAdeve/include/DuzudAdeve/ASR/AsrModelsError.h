#pragma once
#include <filesystem>
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// Errors of the Parakeet model files. Only modelNotFound and loadingFailed are thrown by the
// package; the other two complete the public type.
class AsrModelsError : public platform::LocalizedError {
public:
    enum class Kind { modelNotFound, downloadFailed, loadingFailed, modelCompilationFailed };

    static AsrModelsError modelNotFound(const std::string& fileName, const std::filesystem::path& path);
    static AsrModelsError downloadFailed(const std::string& message);
    static AsrModelsError loadingFailed(const std::string& message);
    static AsrModelsError modelCompilationFailed(const std::string& message);

    Kind kind() const { return kind_; }
    // The message, or the file name for modelNotFound.
    const std::string& message() const { return message_; }
    // Where the missing file was expected (modelNotFound only).
    const std::filesystem::path& path() const { return path_; }

private:
    AsrModelsError(Kind kind, std::string message, std::filesystem::path path, const std::string& description)
        : LocalizedError(description), kind_(kind), message_(std::move(message)), path_(std::move(path)) {}

    Kind kind_;
    std::string message_;
    std::filesystem::path path_;
};

}  // namespace DuzudAdeve
