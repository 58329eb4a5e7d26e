#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The synthesizers' errors; each carries one text (a name, a path or a reason).
class TTSError : public platform::LocalizedError {
public:
    enum class Kind { downloadFailed, corruptedModel, modelNotFound, processingFailed };

    static TTSError downloadFailed(const std::string& text);
    static TTSError corruptedModel(const std::string& text);
    static TTSError modelNotFound(const std::string& text);
    static TTSError processingFailed(const std::string& text);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }

private:
    TTSError(Kind kind, std::string text, const std::string& description);
    Kind kind_;
    std::string text_;
};

}  // namespace DuzudAdeve
