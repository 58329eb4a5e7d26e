/*
 * Builds speech synthesis errors through one factory per failure kind, which keeps the wording in
 * one place. Each error carries its bare text, such as a model name, beside the full message, so a
 * handler need not parse it.
 */
#include "DuzudAdeve/TTS/TTSError.h"

namespace DuzudAdeve {

TTSError::TTSError(Kind kind, std::string text, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)) {}

TTSError TTSError::downloadFailed(const std::string& text) {
    return {Kind::downloadFailed, text, "Download failed: " + text};
}
TTSError TTSError::corruptedModel(const std::string& text) {
    return {Kind::corruptedModel, text, "Model " + text + " is corrupted"};
}
TTSError TTSError::modelNotFound(const std::string& text) {
    return {Kind::modelNotFound, text, "Model " + text + " not found"};
}
TTSError TTSError::processingFailed(const std::string& text) {
    return {Kind::processingFailed, text, "Processing failed: " + text};
}

}  // namespace DuzudAdeve
