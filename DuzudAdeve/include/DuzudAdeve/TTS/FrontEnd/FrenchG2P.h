#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "DuzudAdeve/TTS/KokoroAneLexicon.h"

namespace DuzudAdeve {

// French text as the phoneme string the French Kokoro voice reads: built-in citation forms and the
// lexicon first, then a fallback for words neither knows, whose answers (none included) are kept for the
// object's life. Calls may overlap: the fallback runs with no lock held, so two calls asking for one word
// may both ask it, and the later answer stays.
class FrenchG2P {
public:
    // A word's pronunciation in general IPA, or none; it may throw and must be safe on any thread.
    using Fallback = std::function<std::optional<std::string>(const std::string& word)>;

    FrenchG2P(KokoroAneLexicon lexicon, Fallback fallback);
    ~FrenchG2P();
    FrenchG2P(const FrenchG2P&) = delete;
    FrenchG2P& operator=(const FrenchG2P&) = delete;

    // Rethrows what the fallback throws; answers stored before the throw stay.
    std::string phonemize(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
