#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/ContextBiasingConstants.h"
#include "DuzudAdeve/ASR/CustomVocabularyTerm.h"

namespace DuzudAdeve {

struct CtcModels;
enum class CtcModelVariant;

// A loaded custom vocabulary: its terms in file order (never merged) and the thresholds that travel
// with them to the spotter, the rescorer and the boosting session.
struct CustomVocabularyContext {
    std::vector<CustomVocabularyTerm> terms;
    float alpha = ContextBiasingConstants::defaultAlpha;
    float minCtcScore = ContextBiasingConstants::defaultMinVocabCtcScore;
    float minSimilarity = ContextBiasingConstants::defaultMinSimilarity;
    float minCombinedConfidence = ContextBiasingConstants::defaultMinCombinedConfidence;
    int minTermLength = 3;

    // Either format, chosen by the first byte that is not a space, tab, line feed or carriage return:
    // "{" reads JSON, anything else (an empty file too) the one-term-a-line format. File errors and
    // JSON errors are thrown unchanged.
    static CustomVocabularyContext loadVocabularyFile(const std::filesystem::path& path);
    // The JSON format; terms are cleaned, and those left empty dropped with a warning.
    static CustomVocabularyContext load(const std::filesystem::path& path);
    // One term a line, "term: alias, alias", "#" starting a comment line; weight 10 for every term.
    // Text that is not UTF-8 throws.
    static CustomVocabularyContext loadFromSimpleFormat(const std::filesystem::path& path);

    // (Defined with the CTC models, src/ASR/CTC/.) Makes the variant's CTC models present in the default
    // models folder and loads them, reads the vocabulary file (either format) and gives every term the CTC
    // tokenizer's ids, also a term that had some; a term that tokenizes to nothing is dropped, and no term
    // keeps its tokenIds.
    static std::pair<CustomVocabularyContext, CtcModels> loadWithCtcTokens(const std::filesystem::path& path,
                                                                           CtcModelVariant variant);

    struct Tokenized;
    // CTC ids for the terms that have none; a term the function gives no ids is dropped.
    Tokenized tokenizingMissingCtcTokens(const std::function<std::vector<int>(const std::string&)>& encode) const;

    bool operator==(const CustomVocabularyContext&) const = default;
};

struct CustomVocabularyContext::Tokenized {
    CustomVocabularyContext context;
    int tokenized = 0;
    std::vector<std::string> dropped;
};

}  // namespace DuzudAdeve
