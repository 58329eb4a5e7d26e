#include "DuzudAdeve/TTS/KokoroAneError.h"

namespace DuzudAdeve {

KokoroAneError::KokoroAneError(Kind kind, std::string text, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)) {}

KokoroAneError KokoroAneError::modelNotLoaded(const std::string& name) {
    return {Kind::modelNotLoaded, name, "KokoroAne model '" + name + "' not loaded. Call initialize() first."};
}
KokoroAneError KokoroAneError::inputProcessingFailed(const std::string& message) {
    return {Kind::inputProcessingFailed, message, "KokoroAne input processing failed: " + message};
}

}  // namespace DuzudAdeve
