/*
 * Builds the errors for finding, downloading, loading and compiling ASR models, each with a kind,
 * a raw detail and a sentence for the user. Only modelNotFound carries a path; the others pass an
 * empty one.
 */
#include "DuzudAdeve/ASR/AsrModelsError.h"

namespace DuzudAdeve {

AsrModelsError AsrModelsError::modelNotFound(const std::string& fileName, const std::filesystem::path& path) {
    return AsrModelsError(Kind::modelNotFound, fileName, path,
                          "ASR model '" + fileName + "' not found at: " + path.string());
}
AsrModelsError AsrModelsError::downloadFailed(const std::string& message) {
    return AsrModelsError(Kind::downloadFailed, message, {}, "Failed to download ASR models: " + message);
}
AsrModelsError AsrModelsError::loadingFailed(const std::string& message) {
    return AsrModelsError(Kind::loadingFailed, message, {}, "Failed to load ASR models: " + message);
}
AsrModelsError AsrModelsError::modelCompilationFailed(const std::string& message) {
    // A full stop is added after the message, so it should come without one.
    return AsrModelsError(Kind::modelCompilationFailed, message, {},
                          "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading.");
}

}  // namespace DuzudAdeve
