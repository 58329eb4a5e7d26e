#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The one error of the reference-voice English engine and of the English phonemizer it shares with
// other engines. text() is the case's main value (a file, a model, a detail or a stage); underlying()
// the carried description where the case has one; expected() and got() those of a shape mismatch.
class StyleTTS2Error : public platform::LocalizedError {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedReferenceAudio,
        textTooLong,
        noBucketAvailable,
        phonemizationFailed,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
    };

    static StyleTTS2Error modelFileNotFound(const std::string& file);
    static StyleTTS2Error corruptedModel(const std::string& model, const std::string& underlying);
    static StyleTTS2Error downloadFailed(const std::string& detail);
    static StyleTTS2Error unsupportedReferenceAudio(const std::string& detail);
    static StyleTTS2Error textTooLong(long long tokenCount, long long maxLength);
    static StyleTTS2Error noBucketAvailable(long long tokenCount);
    static StyleTTS2Error phonemizationFailed(const std::string& detail);
    static StyleTTS2Error inferenceFailed(const std::string& stage, const std::string& underlying);
    static StyleTTS2Error invalidTensorShape(const std::string& stage, const std::string& expected,
                                             const std::string& got);
    static StyleTTS2Error notInitialized();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& underlying() const { return underlying_; }
    const std::string& expected() const { return expected_; }
    const std::string& got() const { return got_; }
    long long count() const { return count_; }

private:
    StyleTTS2Error(Kind kind, std::string text, const std::string& description);
    Kind kind_;
    std::string text_;
    std::string underlying_;
    std::string expected_;
    std::string got_;
    long long count_ = 0;
};

}  // namespace DuzudAdeve
