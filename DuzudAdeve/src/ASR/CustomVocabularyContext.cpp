/*
 * Builds the vocabulary used at run time from a file, and fills in token ids for terms that lack
 * them. loadVocabularyFile picks between the JSON and the line-based loader by looking at the
 * content. Both loaders clean terms and aliases with the same sanitizer and leave out terms that
 * end up empty. tokenizingMissingCtcTokens is a separate later step that works on a copy, so the
 * loaded context stays as it was.
 */
#include "DuzudAdeve/ASR/CustomVocabularyContext.h"

#include <cerrno>

#include "DuzudAdeve/ASR/CustomVocabularyConfig.h"
#include "DuzudAdeve/Shared/AppLogger.h"
#include "DuzudAdeve/src/ASR/VocabularyText.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace {

const AppLogger& vocabularyLog() {
    static const AppLogger instance("CustomVocabulary");
    return instance;
}

// The aliases that stay non-empty once cleaned; none left reads as no aliases at all.
std::optional<std::vector<std::string>> cleanedAliases(const std::vector<std::string>& aliases) {
    std::vector<std::string> kept;
    for (const auto& alias : aliases) {
        // Only the cleaned text is used here; warnings about an alias are not logged.
        auto cleaned = VocabularyText::sanitizeVocabularyTerm(alias).text;
        if (!cleaned.empty()) kept.push_back(std::move(cleaned));
    }
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

CustomVocabularyContext CustomVocabularyContext::loadVocabularyFile(const std::filesystem::path& path) {
    const std::string bytes = readFileBytes(path);
    // The first byte that is not whitespace decides: "{" means JSON, whatever the file is called.
    // An empty or blank file goes to the line format and yields no terms.
    const auto first = bytes.find_first_not_of(" \t\n\r");
    if (first != std::string::npos && bytes[first] == '{') return load(path);
    return loadFromSimpleFormat(path);
}

CustomVocabularyContext CustomVocabularyContext::load(const std::filesystem::path& path) {
    const auto config = CustomVocabularyConfig::fromJSON(readFileBytes(path));
    CustomVocabularyContext context;
    // Settings absent from the file take their defaults here, so the context holds plain values
    // and not optionals.
    context.alpha = config.alpha.value_or(ContextBiasingConstants::defaultAlpha);
    context.minCtcScore = config.minCtcScore.value_or(ContextBiasingConstants::defaultMinVocabCtcScore);
    context.minSimilarity = config.minSimilarity.value_or(ContextBiasingConstants::defaultMinSimilarity);
    context.minCombinedConfidence =
        config.minCombinedConfidence.value_or(ContextBiasingConstants::defaultMinCombinedConfidence);
    context.minTermLength = config.minTermLength.value_or(3);
    for (const auto& term : config.terms) {
        auto cleaned = VocabularyText::sanitizeVocabularyTerm(term.text());
        // A warning does not reject the term; it is still added unless cleaning leaves nothing of
        // it.
        if (!cleaned.warnings.empty())
            vocabularyLog().warning("Term '" + term.text() + "': " + platform::text::joined(cleaned.warnings, ", "));
        if (cleaned.text.empty()) {
            vocabularyLog().warning("Term '" + term.text() + "' is empty after sanitization, skipping");
            continue;
        }
        context.terms.emplace_back(std::move(cleaned.text), term.weight(),
                                   term.aliases() ? cleanedAliases(*term.aliases()) : std::nullopt, term.tokenIds(),
                                   term.ctcTokenIds(), term.minSimilarity());
    }
    return context;
}

CustomVocabularyContext CustomVocabularyContext::loadFromSimpleFormat(const std::filesystem::path& path) {
    const std::string bytes = readFileBytes(path);
    // The whole file is checked before any line is split, so invalid UTF-8 fails the load instead
    // of giving a partial vocabulary.
    if (!platform::text::isValidUTF8(bytes)) throw platform::PlatformError::fromErrno(EILSEQ, "read " + path.string());
    CustomVocabularyContext context;
    for (const auto& rawLine : StringUtils::splitLines(bytes)) {
        const std::string line = platform::text::trimmed(rawLine);
        if (line.empty() || line.front() == '#') continue;
        // The first colon ends the term and later ones belong to the aliases. "ibuprofen: eye bew,
        // , profen" gives the term "ibuprofen" with the aliases "eye bew" and "profen"; the blank
        // piece is dropped.
        const auto colon = line.find(':');
        std::string term = line;
        std::vector<std::string> aliases;
        if (colon != std::string::npos) {
            term = platform::text::trimmingSpacesAndTabs(std::string_view(line).substr(0, colon));
            std::string_view rest = std::string_view(line).substr(colon + 1);
            for (;;) {
                const auto comma = rest.find(',');
                // Without a further comma the count is npos, so substr takes the rest of the line
                // as the last alias before the loop ends.
                auto piece = platform::text::trimmingSpacesAndTabs(rest.substr(0, comma));
                if (!piece.empty()) aliases.push_back(std::move(piece));
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        }
        auto cleaned = VocabularyText::sanitizeVocabularyTerm(term).text;
        // Also covers a line such as ": alias", which has no term before its colon.
        if (cleaned.empty()) continue;
        // The line format has no place for a weight, so every term gets the same one.
        context.terms.emplace_back(std::move(cleaned), 10.0f, cleanedAliases(aliases));
    }
    return context;
}

// Returns a copy in which every term has CTC token ids, calling `encode` only for terms whose ids
// are absent or empty. With five terms, two already tokenized and one that encodes to nothing, the
// copy holds four, `tokenized` is 2 and `dropped` has one entry.
CustomVocabularyContext::Tokenized CustomVocabularyContext::tokenizingMissingCtcTokens(
    const std::function<std::vector<int>(const std::string&)>& encode) const {
    // Copying the whole context carries the thresholds over; only the term list is then cleared
    // and rebuilt in its original order.
    Tokenized result{*this, 0, {}};
    result.context.terms.clear();
    for (const auto& term : terms) {
        if (term.ctcTokenIds() && !term.ctcTokenIds()->empty()) {
            result.context.terms.push_back(term);
            continue;
        }
        auto ids = encode(term.text());
        if (ids.empty()) {
            result.dropped.push_back(term.text());
            continue;
        }
        result.context.terms.emplace_back(term.text(), term.weight(), term.aliases(), term.tokenIds(), std::move(ids),
                                          term.minSimilarity());
        ++result.tokenized;
    }
    return result;
}

}  // namespace DuzudAdeve
