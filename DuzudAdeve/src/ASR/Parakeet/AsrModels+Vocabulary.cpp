// The vocabulary file of a Parakeet version: token id -> piece.
#include "DuzudAdeve/ASR/Parakeet/AsrModels.h"
#include "DuzudAdeve/src/ASR/Parakeet/TokenVocabularyFile.h"

namespace DuzudAdeve {

namespace fs = std::filesystem;

// Returns the parsed table or throws: modelNotFound when the file is absent, loadingFailed when it
// cannot be read or has another format.
TokenVocabulary AsrModels::parseVocabulary(const fs::path& file) {
    std::error_code existsError;
    if (!fs::exists(file, existsError)) {
        logger().warning("Vocabulary file not found at " + file.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        throw AsrModelsError::modelNotFound(file.filename().string(), file);
    }

    TokenVocabulary vocabulary;
    try {
        auto parsed = TokenVocabularyFile::parse(TokenVocabularyFile::read(file));
        if (!parsed) throw AsrModelsError::loadingFailed("Vocabulary file has unexpected format");
        vocabulary = std::move(*parsed);
    } catch (const AsrModelsError&) {
        // Keeps the format error thrown inside the try block from being replaced by the general
        // message below.
        throw;
    } catch (const std::exception& error) {
        // The cause is written to the log alone, since the exception thrown next carries only a
        // fixed text.
        logger().error("Failed to load or parse vocabulary file at " + file.string() + ": " + error.what());
        throw AsrModelsError::loadingFailed("Vocabulary parsing failed");
    }
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + file.string());
    return vocabulary;
}

}  // namespace DuzudAdeve
