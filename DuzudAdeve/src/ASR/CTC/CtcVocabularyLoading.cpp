// The vocabulary's loader that reads it with the CTC models' own tokenizer: it lives with those models, so
// the vocabulary below the recognisers never includes a family.
#include <filesystem>
#include <utility>
#include <vector>

#include "DuzudAdeve/ASR/CTC/CtcModels.h"
#include "DuzudAdeve/ASR/CTC/CtcTokenizer.h"
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"

namespace DuzudAdeve {

std::pair<CustomVocabularyContext, CtcModels> CustomVocabularyContext::loadWithCtcTokens(
    const std::filesystem::path& path, CtcModelVariant variant) {
    CtcModels models = CtcModels::load(CtcModels::download(std::nullopt, variant, false), variant);
    CustomVocabularyContext context = loadVocabularyFile(path);
    const auto tokenizer = CtcTokenizer::load(CtcModels::defaultCacheDirectory(variant));
    std::vector<CustomVocabularyTerm> kept;
    for (const auto& term : context.terms) {
        auto ids = tokenizer->encode(term.text());
        if (ids.empty()) continue;
        kept.emplace_back(term.text(), term.weight(), term.aliases(), std::nullopt, std::move(ids), term.minSimilarity());
    }
    context.terms = std::move(kept);
    return {std::move(context), std::move(models)};
}

}  // namespace DuzudAdeve
