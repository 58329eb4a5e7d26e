#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve {

// One word or multi-word term a recogniser should prefer, with its other spellings and, once
// tokenized, its ids in the CTC model's vocabulary.
class CustomVocabularyTerm {
public:
    // minSimilarity is clamped into [0, 1] (not-a-number reads as 0).
    explicit CustomVocabularyTerm(std::string text, std::optional<float> weight = std::nullopt,
                                  std::optional<std::vector<std::string>> aliases = std::nullopt,
                                  std::optional<std::vector<int>> tokenIds = std::nullopt,
                                  std::optional<std::vector<int>> ctcTokenIds = std::nullopt,
                                  std::optional<float> minSimilarity = std::nullopt);

    const std::string& text() const { return text_; }
    const std::optional<float>& weight() const { return weight_; }
    const std::optional<std::vector<std::string>>& aliases() const { return aliases_; }
    const std::optional<std::vector<int>>& tokenIds() const { return tokenIds_; }
    const std::optional<std::vector<int>>& ctcTokenIds() const { return ctcTokenIds_; }
    const std::optional<float>& minSimilarity() const { return minSimilarity_; }
    // The text in the default (root-locale) lower case; never written to JSON.
    const std::string& textLowercased() const { return textLowercased_; }

    // A JSON object with "text" and each present field. Throws the JSON library's error on a value
    // JSON cannot hold.
    std::string toJSON() const;
    // Throws the JSON library's error on anything but an object with a string "text" and fields of
    // the right types.
    static CustomVocabularyTerm fromJSON(std::string_view json);

    bool operator==(const CustomVocabularyTerm&) const = default;

private:
    std::string text_;
    std::optional<float> weight_;
    std::optional<std::vector<std::string>> aliases_;
    std::optional<std::vector<int>> tokenIds_;
    std::optional<std::vector<int>> ctcTokenIds_;
    std::optional<float> minSimilarity_;
    std::string textLowercased_;
};

}  // namespace DuzudAdeve
