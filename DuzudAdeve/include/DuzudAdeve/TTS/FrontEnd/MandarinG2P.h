#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinCustomLexicon.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinG2pwModel.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinJiebaHmm.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinPinyinDict.h"

namespace DuzudAdeve {

// Mandarin text as the phoneme string the Kokoro Mandarin voices read: bopomofo with a tone digit after
// every syllable, punctuation and unreadable characters passed through. Without the segmenter every
// unmatched character is a word; without the polyphone model a polyphonic character takes its first
// reading. A value: copies share the tables and the model, and one value may be used from several
// threads at once (their model calls are served one after another).
class MandarinG2P {
public:
    MandarinG2P(MandarinPinyinDict dict, std::optional<MandarinJiebaHmm> jiebaHmm,
                std::shared_ptr<MandarinG2pwModel> g2pw);
    MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon);

    // Throws KokoroAneError::inputProcessingFailed for a text that is empty after normalisation and
    // for one that gives no phonemes.
    std::string phonemize(std::string_view text) const;
    // Whether the text holds a Chinese ideograph.
    static bool looksLikeHanzi(std::string_view text);

    const MandarinCustomLexicon& customLexicon() const { return *customLexicon_; }
    void setCustomLexicon(MandarinCustomLexicon lexicon);

    bool hasSegmenter() const { return jiebaHmm_ != nullptr; }
    bool hasPolyphoneModel() const { return g2pw_ != nullptr; }
    const MandarinPinyinDict& dict() const { return *dict_; }

private:
    friend struct MandarinG2PInternals;
    std::shared_ptr<const MandarinPinyinDict> dict_;
    std::shared_ptr<const MandarinJiebaHmm> jiebaHmm_;
    std::shared_ptr<MandarinG2pwModel> g2pw_;
    std::shared_ptr<const MandarinCustomLexicon> customLexicon_;
    // By the first scalar of the Basic Multilingual Plane, the most scalars of a phrase starting with it
    // (capped at 255): positions whose character starts no phrase skip the phrase lookups.
    std::shared_ptr<const std::vector<std::uint8_t>> phraseLengthByFirst_;
};

}  // namespace DuzudAdeve
