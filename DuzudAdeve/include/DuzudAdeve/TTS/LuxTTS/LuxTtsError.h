#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The one error of the LuxTTS engine. text() is the case's message (for corruptedModel the model's
// path, for inferenceFailed the stage); underlying() the cause's description where the case has one.
class LuxTtsError : public platform::LocalizedError {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        tokenizerFailed,
        invalidPromptAudio,
        inputTooLong,
        degenerateDuration,
        inferenceFailed,
        notInitialized,
    };

    static LuxTtsError downloadFailed(const std::string& message);
    static LuxTtsError modelFileNotFound(const std::string& message);
    static LuxTtsError corruptedModel(const std::string& name, const std::string& underlying);
    static LuxTtsError tokenizerFailed(const std::string& message);
    static LuxTtsError invalidPromptAudio(const std::string& message);
    static LuxTtsError inputTooLong(const std::string& message);
    static LuxTtsError degenerateDuration(long long featuresLength, long long tokensCount);
    static LuxTtsError inferenceFailed(const std::string& stage, const std::string& underlying);
    static LuxTtsError notInitialized();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& underlying() const { return underlying_; }

private:
    LuxTtsError(Kind kind, std::string text, std::string underlying, const std::string& description);
    Kind kind_;
    std::string text_;
    std::string underlying_;
};

}  // namespace DuzudAdeve
