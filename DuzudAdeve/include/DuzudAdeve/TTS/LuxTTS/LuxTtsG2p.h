#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace DuzudAdeve {

struct LuxTtsG2pModel;

// The LuxTTS engine's English phonemizer: normalised text to IPA phones through the engine's lexicon of
// context variants, multi-word phrases, homographs chosen by part-of-speech hints, and spelling for what
// the lexicon lacks. Immutable once loaded; calls may run in parallel.
class LuxTtsG2p {
public:
    // From the package's own resources. Throws LuxTtsError::tokenizerFailed ("bundled G2P resources
    // missing", or what loading says).
    LuxTtsG2p();
    // From a raw-DEFLATE lexicon file and an auxiliary JSON file. Throws LuxTtsError::tokenizerFailed for
    // content that is not what it must be; the file system's and the JSON parser's errors pass unchanged.
    LuxTtsG2p(const std::filesystem::path& lexicon, const std::filesystem::path& aux);

    // The phones of raw English text: words separated by spaces, "," ";" ":" followed by a space, "."
    // "!" "?" written right after the clause. Never fails.
    std::string phonemize(const std::string& text) const;
    // The same for text the engine's normaliser already read.
    std::string phonemizeNormalized(const std::string& text) const;

private:
    std::shared_ptr<const LuxTtsG2pModel> model_;
    friend struct LuxTtsG2pInternals;
};

}  // namespace DuzudAdeve
