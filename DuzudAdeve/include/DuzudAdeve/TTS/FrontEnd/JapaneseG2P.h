#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace DuzudAdeve {

// Japanese text as the phoneme string the Kokoro Japanese voices read, over one folder's MeCab
// dictionary (sys.dic, unk.dic, char.bin, matrix.bin) and word list (ja_words.txt). One call at a time:
// callers wait for the running one.
class JapaneseG2P {
public:
    // Throws KokoroAneError::modelNotLoaded for a damaged dictionary, and the platform's error for a file
    // that cannot be read (ja_words.txt is read after the dictionary opened).
    explicit JapaneseG2P(const std::filesystem::path& directory);
    ~JapaneseG2P();
    JapaneseG2P(const JapaneseG2P&) = delete;
    JapaneseG2P& operator=(const JapaneseG2P&) = delete;

    // Never empty: throws KokoroAneError::inputProcessingFailed for a text of white space only and for
    // one that gives no phonemes.
    std::string phonemize(std::string_view text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace DuzudAdeve
