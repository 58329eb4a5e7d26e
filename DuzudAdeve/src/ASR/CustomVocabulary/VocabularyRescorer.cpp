/*
 * Turns token timings and a transcript into input for one of two passes that compare vocabulary
 * terms with the heard words, and supplies the text rules those passes rest on. The constructor
 * walks the vocabulary once and keeps the normalized texts, forms and character lists, indexed
 * like the vocabulary's terms, so that later calls look them up instead of recomputing them. Both
 * entry points first group tokens into words, then choose the pass by the same flag; they differ
 * in whether a collector of evidence goes along. Vocabulary and transcript text must go through
 * the same normalization before they are compared.
 */
#include "DuzudAdeve/ASR/CustomVocabulary/VocabularyRescorer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "DuzudAdeve/src/ASR/CustomVocabulary/VocabularyRescorerInternals.h"
#include "DuzudAdeve/src/ASR/VocabularyText.h"
#include "DuzudAdeve/src/Shared/StringUtils.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

using Internals = VocabularyRescorerInternals;

// Three UTF-8 bytes, so code that removes the mark has to cut by its size and not by one
// character.
constexpr std::string_view boundaryMark = "\xE2\x96\x81";  // U+2581

// Decodes the first code point. Empty text gives 0 and malformed UTF-8 gives U+FFFD; neither is an
// uppercase or lowercase letter, so preserveCapitalization leaves the replacement alone in both
// cases.
char32_t firstScalar(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    std::int32_t at = 0;
    UChar32 c;
    U8_NEXT(bytes, at, static_cast<std::int32_t>(utf8.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

}  // namespace

// Output beyond 63 characters would be cut, but the result is still terminated. The largest float
// needs 43: a sign, 39 digits, the point and two decimals.
std::string VocabularyRescorerInternals::fixed2(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// Counts grapheme clusters, not bytes or code points: "e" followed by a combining acute accent
// counts as one.
int VocabularyRescorerInternals::characterCount(std::string_view text) {
    return static_cast<int>(platform::text::graphemeCount(text));
}

// Runs of spaces and spaces at the ends yield no empty pieces: "a  b" gives "a" and "b". Only
// U+0020 separates; a tab stays inside its piece.
std::vector<std::string> VocabularyRescorerInternals::splitOnSpaces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at <= text.size()) {
        // With no further space, find returns npos and min turns it into the text's size. The last
        // piece then ends there, and the next position, size + 1, ends the loop.
        const std::size_t next = std::min(text.find(' ', at), text.size());
        if (next > at) pieces.emplace_back(text.substr(at, next - at));
        at = next + 1;
    }
    return pieces;
}

// Joins up to count words with single spaces. A range that runs past the end is cut short, and a
// start beyond the end gives an empty string.
std::string VocabularyRescorerInternals::joined(const std::vector<std::string>& words, std::size_t from,
                                                std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count && i < words.size(); ++i) {
        if (i > from) out.push_back(' ');
        out += words[i];
    }
    return out;
}

// MARK: Configuration and records

const VocabularyRescorer::Config& VocabularyRescorer::Config::standard() {
    // Filled by position, so the values must stay in the order of Config's fields. It is built on
    // the first call and then kept: a default that changes later does not reach it.
    static const Config config{
        ContextBiasingConstants::defaultUseAdaptiveThresholds,
        ContextBiasingConstants::defaultReferenceTokenCount,
        static_cast<int>(std::clamp<std::int64_t>(ContextBiasingConstants::defaultShortTermCbwTaperPivot(),
                                                  INT32_MIN, INT32_MAX)),
        ContextBiasingConstants::defaultShortTermCbwTaperExponent(),
        ContextBiasingConstants::defaultSpotterRescueMinSimilarity(),
        ContextBiasingConstants::defaultSpotterRescueMultiWordMinSimilarity(),
        ContextBiasingConstants::defaultSpotterRescueEnabled(),
    };
    return config;
}

// Scales the boost by the term's token count: less for short terms, more for long ones, unchanged
// in between or when adaptive thresholds are off.
float VocabularyRescorer::Config::adaptiveCbw(float baseCbw, int tokenCount) const {
    if (!useAdaptiveThresholds) return baseCbw;
    // Tested first, so a count that is below the pivot and also above the reference is tapered,
    // not raised. A pivot under 2 turns the taper off. With pivot 4, exponent 1 and base 3, two
    // tokens give 3 * 0.5 = 1.5. A count of zero is treated as one.
    if (shortTermCbwTaperPivot >= 2 && tokenCount < shortTermCbwTaperPivot) {
        const float ratio = static_cast<float>(std::max(tokenCount, 1)) / static_cast<float>(shortTermCbwTaperPivot);
        return baseCbw * std::pow(ratio, shortTermCbwTaperExponent);
    }
    if (tokenCount > referenceTokenCount) {
        // Grows with the logarithm: each doubling over the reference adds 30% of the base. With
        // reference 3 and base 3, six tokens give 3 * 1.3 = 3.9 and twelve give 3 * 1.6 = 4.8.
        const float ratio = static_cast<float>(tokenCount) / static_cast<float>(referenceTokenCount);
        return baseCbw * (1.0f + 0.3f * std::log2(ratio));
    }
    return baseCbw;
}

// The one table of names for origins; candidateOrigin reads it backwards, so a changed string
// changes both directions.
std::string VocabularyRescorer::rawValue(CandidateOrigin origin) {
    switch (origin) {
        case CandidateOrigin::wordCentric:
            return "wordCentric";
        case CandidateOrigin::termCentricSingleWord:
            return "termCentricSingleWord";
        case CandidateOrigin::termCentricMultiWord:
            return "termCentricMultiWord";
        case CandidateOrigin::spotterRescue:
            return "spotterRescue";
    }
    // Reached by a value outside the enumerators, which yields an empty name.
    return {};
}

// Exact, case-sensitive inverse of rawValue; an unknown name gives nullopt. A new origin must be
// added to this list as well as to the switch, or its name will not be read back.
std::optional<VocabularyRescorer::CandidateOrigin> VocabularyRescorer::candidateOrigin(std::string_view raw) {
    for (auto origin : {CandidateOrigin::wordCentric, CandidateOrigin::termCentricSingleWord,
                        CandidateOrigin::termCentricMultiWord, CandidateOrigin::spotterRescue})
        if (rawValue(origin) == raw) return origin;
    return std::nullopt;
}

std::string VocabularyRescorer::rawValue(LegacyApplicationOutcome outcome) {
    switch (outcome) {
        case LegacyApplicationOutcome::applied:
            return "applied";
        case LegacyApplicationOutcome::rejectedByComparison:
            return "rejectedByComparison";
        case LegacyApplicationOutcome::unavailableEvidence:
            return "unavailableEvidence";
        case LegacyApplicationOutcome::supersededByOverlap:
            return "supersededByOverlap";
    }
    return {};
}

// Works like candidateOrigin, with the same need to extend the list together with the switch in
// rawValue.
std::optional<VocabularyRescorer::LegacyApplicationOutcome> VocabularyRescorer::legacyApplicationOutcome(
    std::string_view raw) {
    for (auto outcome : {LegacyApplicationOutcome::applied, LegacyApplicationOutcome::rejectedByComparison,
                         LegacyApplicationOutcome::unavailableEvidence, LegacyApplicationOutcome::supersededByOverlap})
        if (rawValue(outcome) == raw) return outcome;
    return std::nullopt;
}

// MARK: Making a rescorer

VocabularyRescorer::VocabularyRescorer(AppLogger logger, CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                       std::shared_ptr<const CtcTokenizer> ctcTokenizer, Config config)
    : logger_(std::move(logger)),
      spotter_(std::move(spotter)),
      vocabulary_(std::move(vocabulary)),
      ctcTokenizer_(std::move(ctcTokenizer)),
      config_(config) {
    // From here on the code reads vocabulary_, since the parameter of the same content has been
    // moved from.
    auto prepared = std::make_shared<Prepared>();
    prepared->terms.reserve(vocabulary_.terms.size());
    // The aliases of every spelling of a lower-cased text, in vocabulary order, gathered in one walk.
    std::unordered_map<std::string, std::vector<std::string>> sharedAliases;
    for (const auto& term : vocabulary_.terms)
        if (term.aliases()) {
            // Keyed by the lower-cased text, so "Foo" with alias "phoo" and a separate entry "foo"
            // without aliases both end up with the forms "foo" and "phoo".
            auto& list = sharedAliases[term.textLowercased()];
            list.insert(list.end(), term.aliases()->begin(), term.aliases()->end());
        }
    // A second walk, because a term may take aliases from a spelling that comes later in the
    // vocabulary; the map has to be complete first.
    for (const auto& term : vocabulary_.terms) {
        Internals::PreparedTerm entry;
        entry.normalizedText = Internals::normalizeForSimilarity(term.text());
        entry.normalizedCharacters = StringUtils::characters(entry.normalizedText);
        entry.wordCount = static_cast<int>(Internals::splitOnSpaces(entry.normalizedText).size());
        std::vector<std::string> aliases;
        if (const auto found = sharedAliases.find(term.textLowercased()); found != sharedAliases.end())
            aliases = found->second;
        if (term.aliases()) aliases.insert(aliases.end(), term.aliases()->begin(), term.aliases()->end());
        entry.forms = Internals::normalizedForms(term.text(), aliases);
        for (const auto& form : entry.forms) {
            entry.formSet.insert(form.normalized);
            // Appended in step with forms, so index i means the same form in both lists.
            entry.formCharacters.push_back(StringUtils::characters(form.normalized));
        }
        entry.characterCount = Internals::characterCount(term.text());
        // Added even when the normalized text is empty, as for a term made of punctuation.
        // Skipping it would shift the later entries away from their index in the vocabulary.
        prepared->terms.push_back(std::move(entry));
        // The empty string is kept out of the set, so a heard word that normalizes to nothing does
        // not count as a vocabulary word.
        if (auto text = Internals::normalizeForSimilarity(term.text()); !text.empty())
            prepared->vocabularySet.insert(std::move(text));
        if (term.aliases())
            for (const auto& alias : *term.aliases())
                if (auto text = Internals::normalizeForSimilarity(alias); !text.empty())
                    prepared->vocabularySet.insert(std::move(text));
    }
    prepared_ = std::move(prepared);
}

VocabularyRescorer VocabularyRescorer::create(CtcKeywordSpotter spotter, CustomVocabularyContext vocabulary,
                                              Config config,
                                              const std::optional<std::filesystem::path>& ctcModelDirectory) {
    // The spotter's own variant: ids of another model's vocabulary would compare nothing meaningful.
    const auto directory = ctcModelDirectory ? *ctcModelDirectory
                                             : CtcModels::defaultCacheDirectory(spotter.models().variant);
    // The spotter's variant has been read by now; the spotter itself is moved away in the next
    // statement.
    auto tokenizer = CtcTokenizer::load(directory);
    return VocabularyRescorer(AppLogger("VocabularyRescorer"), std::move(spotter), std::move(vocabulary),
                              std::move(tokenizer), config);
}

VocabularyRescorer VocabularyRescorerInternals::make(AppLogger logger, CtcKeywordSpotter spotter,
                                                     CustomVocabularyContext vocabulary,
                                                     std::shared_ptr<const CtcTokenizer> tokenizer,
                                                     Rescorer::Config config, Options options) {
    VocabularyRescorer rescorer(std::move(logger), std::move(spotter), std::move(vocabulary), std::move(tokenizer),
                                config);
    // Set after construction, since the constructor takes none of these fields.
    rescorer.debugMode_ = options.debugMode;
    rescorer.useBKTree_ = options.useBKTree;
    rescorer.bkTreeMaxDistance_ = options.bkTreeMaxDistance;
    // Built from the rescorer's own terms, as the parameter has been moved from. Building the tree
    // and using it are separate options, so either can be set without the other.
    if (options.buildBKTree) rescorer.bkTree_.emplace(rescorer.vocabulary_.terms);
    return rescorer;
}

// MARK: Entries

VocabularyRescorer::RescoreOutput VocabularyRescorer::ctcTokenRescore(const std::string& transcript,
                                                                      const std::vector<TokenTiming>& tokenTimings,
                                                                      const CtcLogProbs& logProbs,
                                                                      double frameDuration, float cbw,
                                                                      double marginSeconds,
                                                                      float minSimilarity) const {
    // The tokens are grouped into words here, so both passes work on the same word indices. The
    // null collector means that no evidence is gathered.
    const auto words = Internals::buildWordTimings(tokenTimings);
    if (useBKTree_)
        return Internals::rescoreWithConstrainedCTCWordCentric(*this, transcript, words, logProbs, frameDuration, cbw,
                                                               marginSeconds, minSimilarity, nullptr);
    return Internals::rescoreWithConstrainedCTCTermCentric(*this, transcript, words, logProbs, frameDuration, cbw,
                                                           marginSeconds, minSimilarity, nullptr);
}

// Runs the same pass as ctcTokenRescore but ignores the text it produces: the caller gets the
// transcript unchanged, its words, and the candidates the collector gathered.
VocabularyRescorer::CandidateEvidenceOutput VocabularyRescorer::ctcTokenEvaluateCandidates(
    const std::string& transcript, const std::vector<TokenTiming>& tokenTimings, const CtcLogProbs& logProbs,
    double frameDuration, float cbw, double marginSeconds, float minSimilarity) const {
    const auto words = Internals::buildWordTimings(tokenTimings);
    Internals::CandidateEvidenceCollector collector;
    // The collector must hold the text, words and ranges before the pass starts, because the pass
    // receives it as its only view of them.
    collector.baseText = transcript;
    for (const auto& word : words) collector.baseWords.push_back(word.word);
    collector.baseWordUTF8Ranges = Internals::alignBaseWordsToUTF8Ranges(transcript, collector.baseWords);
    if (useBKTree_)
        Internals::rescoreWithConstrainedCTCWordCentric(*this, transcript, words, logProbs, frameDuration, cbw,
                                                        marginSeconds, minSimilarity, &collector);
    else
        Internals::rescoreWithConstrainedCTCTermCentric(*this, transcript, words, logProbs, frameDuration, cbw,
                                                        marginSeconds, minSimilarity, &collector);
    return {transcript, std::move(collector.baseWords), std::move(collector.candidates)};
}

// MARK: Text rules

bool isWordBoundary(std::string_view token) {
    // An empty token is no boundary. A token without either prefix continues the current word.
    return token.starts_with(boundaryMark) || token.starts_with(' ');
}

// Removes one prefix at most: two leading spaces leave one behind.
std::string stripWordBoundaryPrefix(std::string_view token) {
    if (token.starts_with(boundaryMark)) return std::string(token.substr(boundaryMark.size()));
    if (token.starts_with(' ')) return std::string(token.substr(1));
    return std::string(token);
}

// Gives the form in which texts are compared: lower case, with letters, marks, numbers,
// apostrophes and hyphens kept, and single spaces between words. "  Foo, Bar's!" becomes "foo
// bar's". Other characters vanish without leaving a space, so "A/B" becomes "ab".
std::string VocabularyRescorerInternals::normalizeForSimilarity(std::string_view text) {
    const std::string lower = platform::text::lowercased(text);
    std::string out;
    out.reserve(lower.size());
    bool atBoundary = true;
    VocabularyText::forEachScalar(lower, [&](char32_t scalar, std::int32_t start, std::int32_t end) {
        const auto c = static_cast<UChar32>(scalar);
        const bool kept = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0 || c == U'\'' ||
                          c == U'-';
        if (kept) {
            // Copies the bytes from the lower-cased text, which is what the offsets refer to;
            // lower-casing can change a text's length.
            out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
            // Starts out true and becomes true again after a space, so leading whitespace and
            // repeats add nothing: in "a & b" the second space is skipped and the result is "a b".
            atBoundary = false;
        } else if ((c == U'\t' || c == U'\n' || c == U' ') && !atBoundary && !out.empty()) {
            out.push_back(' ');
            atBoundary = true;
        }
    });
    // Whitespace at the end has already left one space in the output, which is removed here.
    return platform::text::trimmed(out);
}

// Ignores case but not punctuation; callers that want punctuation ignored must normalize first.
float VocabularyRescorerInternals::stringSimilarity(std::string_view a, std::string_view b) {
    return characterSimilarity(StringUtils::characters(platform::text::lowercased(a)),
                               StringUtils::characters(platform::text::lowercased(b)));
}

// One minus the edit distance over the longer length. "kitten" and "sitting" differ by 3 edits
// over 7 characters, giving about 0.57. Two empty texts are equal (1), and one empty text against
// any other gives 0.
float VocabularyRescorerInternals::characterSimilarity(const std::vector<std::string>& a,
                                                       const std::vector<std::string>& b) {
    const std::size_t longest = std::max(a.size(), b.size());
    if (longest == 0) return 1.0f;
    const auto d = StringUtils::levenshteinDistance(a, b);
    return 1.0f - static_cast<float>(d) / static_cast<float>(longest);
}

std::vector<VocabularyRescorerInternals::NormalizedForm> VocabularyRescorerInternals::normalizedForms(
    const std::string& canonicalTerm, const std::vector<std::string>& aliases) {
    std::vector<NormalizedForm> forms;
    StringSet seen;
    auto add = [&](const std::string& text, std::optional<std::string> alias) {
        std::string n = normalizeForSimilarity(text);
        // Drops texts that normalize to nothing and repeats of an earlier form, so the result can
        // be empty even for a term with text.
        if (n.empty() || !seen.insert(n).second) return;
        // Counted before the text is moved into the form.
        const int words = static_cast<int>(splitOnSpaces(n).size());
        forms.push_back({std::move(n), words, std::move(alias)});
    };
    // The term's own text goes first, so an alias that normalizes to the same form is dropped and
    // the form stays marked as the term itself.
    add(canonicalTerm, std::nullopt);
    for (const auto& alias : aliases) add(alias, alias);
    return forms;
}

std::vector<VocabularyRescorerInternals::NormalizedForm> VocabularyRescorerInternals::buildNormalizedForms(
    const Rescorer& rescorer, const CustomVocabularyTerm& term) {
    // Entries that differ only in letter case share their aliases.
    std::vector<std::string> aliases;
    for (const auto& other : rescorer.vocabulary_.terms)
        if (other.textLowercased() == term.textLowercased() && other.aliases())
            aliases.insert(aliases.end(), other.aliases()->begin(), other.aliases()->end());
    // Needed for a term that is no entry of this vocabulary. For an entry these are repeats, which
    // normalizedForms drops.
    if (term.aliases()) aliases.insert(aliases.end(), term.aliases()->begin(), term.aliases()->end());
    return normalizedForms(term.text(), aliases);
}

VocabularyRescorerInternals::StringSet VocabularyRescorerInternals::buildVocabularyNormalizedSet(
    const Rescorer& rescorer) {
    return rescorer.prepared_->vocabularySet;
}

// The index is the term's position in the vocabulary and is not checked, so it must be below the
// number of terms.
const VocabularyRescorerInternals::PreparedTerm& VocabularyRescorerInternals::prepared(const Rescorer& rescorer,
                                                                                      std::size_t termIndex) {
    return rescorer.prepared_->terms[termIndex];
}

const VocabularyRescorerInternals::StringSet& VocabularyRescorerInternals::vocabularySet(const Rescorer& rescorer) {
    return rescorer.prepared_->vocabularySet;
}

// Carries a leading capital over to the replacement: "Word" and "term" give "Term". It raises the
// first character alone and never lowers one, so "word" and "Term" give "Term".
std::string VocabularyRescorerInternals::preserveCapitalization(std::string_view original,
                                                                std::string_view replacement) {
    if (original.empty() || replacement.empty()) return std::string(replacement);
    if (!u_isUUppercase(static_cast<UChar32>(firstScalar(original)))) return std::string(replacement);
    if (!u_isULowercase(static_cast<UChar32>(firstScalar(replacement)))) return std::string(replacement);
    const auto characters = platform::text::graphemes(replacement);
    std::string out = platform::text::uppercased(characters.front());
    // Skips the length of the character as it was, not of its uppercase form, which may take a
    // different number of bytes.
    out.append(replacement.substr(characters.front().size()));
    return out;
}

// Joins tokens into words: a boundary prefix starts a word and other tokens extend it. A word runs
// from its first token's start time to its last token's end time, and its range of token indices
// is half-open: tokens 3 and 4 give {3, 5}.
std::vector<VocabularyRescorer::WordTiming> VocabularyRescorerInternals::buildWordTimings(
    const std::vector<TokenTiming>& tokenTimings) {
    std::vector<WordTiming> words;
    std::string text;
    double start = 0;
    double end = 0;
    int first = 0;
    int last = 0;
    bool contiguous = true;
    bool skippedSinceKept = false;
    auto finish = [&] {
        const auto from = text.find_first_not_of(" \t");
        // Reached before the first word and after a lone boundary mark, whose text is empty;
        // neither produces a word.
        if (from == std::string::npos) return;
        const auto to = text.find_last_not_of(" \t");
        std::optional<Range> range;
        if (contiguous) range = Range{first, last + 1};
        words.push_back({text.substr(from, to - from + 1), start, end, range});
    };
    for (std::size_t i = 0; i < tokenTimings.size(); ++i) {
        const auto& token = tokenTimings[i];
        if (token.token.empty() || token.token == "<blank>" || token.token == "<pad>") {
            // Blanks add no text or time. They are remembered because one inside a word costs that
            // word its token range, while one between words does no harm.
            skippedSinceKept = true;
            continue;
        }
        // An empty text also starts a word. After a lone boundary mark, the next token therefore
        // opens the word with its own start time and index.
        if (!isWordBoundary(token.token) && !text.empty()) {
            text += token.token;
            end = token.endTime;
            last = static_cast<int>(i);
            if (skippedSinceKept) contiguous = false;
        } else {
            // Stores the previous word before its text, times and indices are overwritten.
            finish();
            text = stripWordBoundaryPrefix(token.token);
            start = token.startTime;
            end = token.endTime;
            first = last = static_cast<int>(i);
            contiguous = true;
        }
        skippedSinceKept = false;
    }
    // No boundary follows the last word, so it has to be stored here.
    finish();
    return words;
}

}  // namespace DuzudAdeve
