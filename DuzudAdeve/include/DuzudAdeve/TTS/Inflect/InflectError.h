#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The one error of the Inflect engine. text() is the case's payload (a file, a detail); underlying() the
// carried description of corruptedModel; frames() the predicted total of durationOverflow.
class InflectError : public platform::LocalizedError {
public:
    enum class Kind {
        downloadFailed,
        modelFileNotFound,
        corruptedModel,
        phonemizationFailed,
        inputProcessingFailed,
        durationOverflow,
        predictionFailed,
        notInitialized,
    };

    static InflectError downloadFailed(const std::string& detail);
    static InflectError modelFileNotFound(const std::string& file);
    static InflectError corruptedModel(const std::string& file, const std::string& underlying);
    static InflectError phonemizationFailed(const std::string& detail);
    static InflectError inputProcessingFailed(const std::string& detail);
    static InflectError durationOverflow(long long frames, long long maxFrames);
    static InflectError predictionFailed(const std::string& detail);
    static InflectError notInitialized();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& underlying() const { return underlying_; }
    long long frames() const { return frames_; }

private:
    InflectError(Kind kind, std::string text, const std::string& description);
    Kind kind_;
    std::string text_;
    std::string underlying_;
    long long frames_ = 0;
};

}  // namespace DuzudAdeve
