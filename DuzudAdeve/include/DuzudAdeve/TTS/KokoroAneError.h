#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The errors of the Kokoro voices and of the phonemizers that feed them; each carries one text.
class KokoroAneError : public platform::LocalizedError {
public:
    enum class Kind { modelNotLoaded, inputProcessingFailed };

    // `name` is the missing item, or a sentence about a damaged file.
    static KokoroAneError modelNotLoaded(const std::string& name);
    static KokoroAneError inputProcessingFailed(const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

private:
    KokoroAneError(Kind kind, std::string text, const std::string& description);
    Kind kind_;
    std::string text_;
};

}  // namespace DuzudAdeve
