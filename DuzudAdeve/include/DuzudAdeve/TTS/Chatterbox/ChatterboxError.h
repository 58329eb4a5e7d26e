#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The one error of both Chatterbox engines. text() is the case's text payload; tokens() and max()
// are set by the two budget cases.
class ChatterboxError : public platform::LocalizedError {
public:
    enum class Kind {
        downloadFailed,
        modelNotFound,
        malformedAsset,
        unsupportedLanguage,
        textTooLong,
        generationTooLong,
        processingFailed,
    };

    static ChatterboxError downloadFailed(const std::string& message);
    static ChatterboxError modelNotFound(const std::string& message);
    static ChatterboxError malformedAsset(const std::string& message);
    // `code` is the requested language after lower-casing.
    static ChatterboxError unsupportedLanguage(const std::string& code);
    static ChatterboxError textTooLong(long long tokens, long long max);
    static ChatterboxError generationTooLong(long long tokens, long long max);
    static ChatterboxError processingFailed(const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    long long tokens() const { return tokens_; }
    long long max() const { return max_; }

private:
    ChatterboxError(Kind kind, std::string text, const std::string& description, long long tokens = 0,
                    long long max = 0);
    Kind kind_;
    std::string text_;
    long long tokens_;
    long long max_;
};

}  // namespace DuzudAdeve
