#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/MandarinPinyinDict.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The readings the polyphone model can name (POLYPHONIC_CHARS.txt: a character and one bopomofo reading
// with its tone mark a line). A reading's place in the sorted label list is its score's place in the
// model's output.
class MandarinPolyphoneCatalog {
public:
    class LoadError : public platform::LocalizedError {
    public:
        static LoadError malformed(const std::string& text);

    private:
        explicit LoadError(const std::string& description) : platform::LocalizedError(description) {}
    };

    explicit MandarinPolyphoneCatalog(std::string_view text);  // throws LoadError
    static MandarinPolyphoneCatalog load(const std::filesystem::path& file);

private:
    friend struct MandarinPolyphoneCatalogInternals;
    friend class MandarinG2pwModel;
    std::vector<std::string> chars_;
    std::vector<std::string> labels_;
    std::unordered_map<std::string, std::vector<int>, MandarinTextHash, std::equal_to<>> candidatesByChar_;
    std::unordered_map<std::string, int, MandarinTextHash, std::equal_to<>> charIndex_;
};

// The vocabulary of the polyphone model's BERT input: one token a line, its id the line's index.
class MandarinBertTokenizer {
public:
    using Vocab = std::unordered_map<std::string, std::int32_t, MandarinTextHash, std::equal_to<>>;
    static constexpr int defaultMaxLength = 512;

    class LoadError : public platform::LocalizedError {
    public:
        enum class Kind { missingSpecialToken, emptyVocab };
        static LoadError missingSpecialToken(const std::string& token);
        static LoadError emptyVocab(const std::filesystem::path& file);
        Kind kind() const { return kind_; }

    private:
        LoadError(Kind kind, const std::string& description) : platform::LocalizedError(description), kind_(kind) {}
        Kind kind_;
    };

    static MandarinBertTokenizer load(const std::filesystem::path& vocabFile);
    // Throws LoadError for the first of [CLS], [SEP], [PAD], [UNK] that is missing.
    explicit MandarinBertTokenizer(Vocab vocab);

private:
    friend struct MandarinBertTokenizerInternals;
    friend class MandarinG2pwModel;
    Vocab vocab_;
    std::int32_t clsId_ = 0, sepId_ = 0, padId_ = 0, unkId_ = 0;
};

}  // namespace DuzudAdeve
