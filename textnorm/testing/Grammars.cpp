#include "textnorm/testing/Grammars.h"

#include "textnorm/grammars/builder/Grammar.h"
#include "textnorm/src/fst/languages.h"

namespace textnorm::testing {

namespace {

const fst::Grammar& classifier(std::string_view code) {
    if (code == "de") return fst::de::CLASSIFY.get();
    if (code == "es") return fst::es::CLASSIFY.get();
    if (code == "fr") return fst::fr::CLASSIFY.get();
    if (code == "hi") return fst::hi::CLASSIFY.get();
    if (code == "ja") return fst::ja::CLASSIFY.get();
    if (code == "zh") return fst::zh::CLASSIFY.get();
    return fst::en::CLASSIFY.get();
}

}  // namespace

std::optional<std::string> classify(std::string_view language, std::string_view text) {
    return fst::engine::apply(classifier(language), text);
}

std::optional<std::string> classifyByReference(std::string_view language, std::string_view text) {
    const auto best = grammar::best_paths(classifier(language), text, 1);
    if (best.empty() || best[0].text.empty()) return std::nullopt;
    return best[0].text;
}

std::string normalize(std::string_view language, std::string_view text) {
    return fst::normalizer(language)(text);
}

}  // namespace textnorm::testing
