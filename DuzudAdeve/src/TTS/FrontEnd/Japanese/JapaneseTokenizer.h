#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/MecabDictionary.h"

namespace DuzudAdeve {

// Japanese text cut into words along the least-cost path of a lattice of dictionary words and
// unknown-word guesses by character category. Holds nothing between calls, so calls may overlap; they
// share only the read-only dictionary.
class JapaneseTokenizer {
public:
    struct Word {
        std::string surface;  // as it stands in the text
        std::string pron;     // the dictionary's second feature field; empty for an unknown word
        std::string kana;     // its third field
        std::int64_t charType = 0;
        bool isUnknown = false;
        bool operator==(const Word&) const = default;
    };

    explicit JapaneseTokenizer(std::shared_ptr<const JapaneseMecab::Dictionary> dictionary);

    // Empty for an empty or all-white-space text, and for a text the dictionary cannot cover.
    std::vector<Word> tokenize(std::string_view text) const;

    const JapaneseMecab::Dictionary& dictionary() const { return *dictionary_; }

    // The end of the unknown-word group starting at scalar k: the index of the first scalar at or after k
    // whose category set lacks the bit of k's own default category (k itself when that index is past the
    // set's bits). Each category remembers the run it last walked, so asking from every start in text order
    // walks each run once: linear, not quadratic, in a long run of letters.
    class GroupEnds {
    public:
        explicit GroupEnds(const std::vector<JapaneseMecab::CharInfo>& infos) : infos_(infos) {}
        std::size_t end(std::size_t k);

    private:
        static constexpr std::size_t bits = 18;
        const std::vector<JapaneseMecab::CharInfo>& infos_;
        std::size_t runStart_[bits] = {};
        std::size_t runEnd_[bits] = {};
    };

private:
    std::shared_ptr<const JapaneseMecab::Dictionary> dictionary_;
    // The unknown lexicon's templates for each category name, and for "DEFAULT".
    std::vector<std::vector<JapaneseMecab::Entry>> templates_;
    std::vector<JapaneseMecab::Entry> defaultTemplates_;
};

}  // namespace DuzudAdeve
