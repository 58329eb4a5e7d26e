#pragma once
#include <string>

namespace DuzudAdeve {

// The language a Chatterbox request is spoken in: a code of ChatterboxConstants::supportedLanguages,
// in any case. The engine's one option beyond its sampling values.
struct ChatterboxLanguage {
    std::string code;

    // The code lower-cased, as the engine compares and tags it.
    std::string normalized() const;
    // Throws ChatterboxError::unsupportedLanguage (naming the lower-cased code and listing the
    // supported ones) for any other code.
    void validate() const;
};

}  // namespace DuzudAdeve
