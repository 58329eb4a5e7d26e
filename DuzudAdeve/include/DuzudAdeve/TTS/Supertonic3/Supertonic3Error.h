#pragma once
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The errors of the Supertonic 3 voices. text() is the case's main value (a name, a detail, a language
// code, a path or a stage); underlying() the carried description where the case has one.
class Supertonic3Error : public platform::LocalizedError {
public:
    enum class Kind {
        modelFileNotFound,
        corruptedModel,
        downloadFailed,
        unsupportedLanguage,
        voiceStyleLoadFailed,
        voiceStyleShapeMismatch,
        unicodeIndexerLoadFailed,
        configLoadFailed,
        textTooLong,
        inferenceFailed,
        invalidTensorShape,
        notInitialized,
        emptyText,
    };

    static Supertonic3Error modelFileNotFound(const std::string& file);
    static Supertonic3Error corruptedModel(const std::string& name, const std::string& underlying);
    static Supertonic3Error downloadFailed(const std::string& detail);
    static Supertonic3Error unsupportedLanguage(const std::string& language);
    static Supertonic3Error voiceStyleLoadFailed(const std::string& path, const std::string& underlying);
    static Supertonic3Error voiceStyleShapeMismatch(const std::string& component, const std::vector<int>& expected,
                                                    const std::vector<int>& got);
    static Supertonic3Error unicodeIndexerLoadFailed(const std::string& detail);
    static Supertonic3Error configLoadFailed(const std::string& detail);
    static Supertonic3Error textTooLong(long long charCount, long long maxLength);
    static Supertonic3Error inferenceFailed(const std::string& stage, const std::string& underlying);
    static Supertonic3Error invalidTensorShape(const std::string& stage, const std::string& expected,
                                               const std::string& got);
    static Supertonic3Error notInitialized();
    static Supertonic3Error emptyText();

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& underlying() const { return underlying_; }

private:
    Supertonic3Error(Kind kind, std::string text, std::string underlying, const std::string& description);
    Kind kind_;
    std::string text_;
    std::string underlying_;
};

// "[1, 50, 256]": how shapes and dimension lists appear in the family's texts.
std::string supertonic3ArrayText(const std::vector<int>& values);

}  // namespace DuzudAdeve
