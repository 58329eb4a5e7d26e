/*
 * Turns Japanese text into a phoneme string with a tokenizer and a word list, both loaded from one
 * directory on construction. A call to phonemize trims the text, hands it with both resources to
 * the cutlet rules and returns their result. Empty input and an empty result are thrown as errors,
 * so a caller that gets a string back has at least one byte of phonemes.
 */
#include "DuzudAdeve/TTS/FrontEnd/JapaneseG2P.h"

#include <cerrno>
#include <mutex>

#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseCutletRules.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseTokenizer.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace {

// One entry per line: surrounding spaces and tabs are cut, blank lines are skipped and duplicates
// collapse in the set. Bytes that are not UTF-8 fail the whole load with EILSEQ and the path.
JapaneseCutlet::WordList readWordList(const std::filesystem::path& path) {
    const std::string bytes = readFileBytes(path);
    if (!platform::text::isValidUTF8(bytes)) throw platform::PlatformError::fromErrno(EILSEQ, "read " + path.string());
    std::unordered_set<std::string> words;
    for (const auto& line : StringUtils::splitLines(bytes)) {
        auto word = platform::text::trimmingSpacesAndTabs(line);
        if (!word.empty()) words.insert(std::move(word));
    }
    return JapaneseCutlet::WordList(std::move(words));
}

}  // namespace

struct JapaneseG2P::Impl {
    explicit Impl(const std::filesystem::path& directory)
        : tokenizer(std::make_shared<const JapaneseMecab::Dictionary>(directory)),
          dictionaryWords(readWordList(directory / "ja_words.txt")) {}
    JapaneseTokenizer tokenizer;
    JapaneseCutlet::WordList dictionaryWords;
    std::mutex lock;
};

JapaneseG2P::JapaneseG2P(const std::filesystem::path& directory) : impl_(std::make_unique<Impl>(directory)) {}

// Defined here because deleting Impl needs its complete type.
JapaneseG2P::~JapaneseG2P() = default;

std::string JapaneseG2P::phonemize(std::string_view text) {
    // Held until return or throw, so calls on one instance run one at a time.
    std::lock_guard guard(impl_->lock);
    const std::string trimmed = platform::text::trimmed(text);
    if (trimmed.empty()) throw KokoroAneError::inputProcessingFailed("Japanese G2P received empty text.");
    std::string phonemes = JapaneseCutlet::phonemize(trimmed, impl_->tokenizer, impl_->dictionaryWords);
    if (phonemes.empty())
        throw KokoroAneError::inputProcessingFailed("Japanese G2P produced no phonemes for '" + std::string(text) + "'.");
    return phonemes;
}

}  // namespace DuzudAdeve
