/*
 * Cuts text into chunks whose normalised tokens, together with an estimate of the frames they will
 * need, fit the cache beside the voice. The text is cleaned first and cut at sentence ends; a
 * sentence that does not fit is cut at clause marks, and a clause that still does not fit is cut
 * at spaces. One shared fit test decides at each level, measuring the normalised form of a
 * candidate although the pieces come back unnormalised. Neighbouring pieces are then packed
 * together again, up to a limit that may be lower. Cleaning has to come first because the word
 * cutter looks for plain spaces only.
 */
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsTextChunking.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Shared/ReplacingAll.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve::PocketTtsSynthesizer {
namespace {

// Entries are lower case and without their full stop, so the caller must strip and lower-case a
// word before looking it up. Any language other than french24L uses the English list.
const std::set<std::string, std::less<>>& abbreviations(PocketTtsLanguage language) {
    static const std::set<std::string, std::less<>> english{
        "dr",  "mr",   "mrs",  "ms",   "prof", "sr",     "jr",  "st",  "vs",  "etc", "inc", "ltd",
        "co",  "corp", "dept", "univ", "govt", "approx", "avg", "est", "gen", "gov", "hon", "sgt",
        "cpl", "pvt",  "capt", "lt",   "col",  "maj",    "cmdr", "adm", "rev", "sen", "rep"};
    static const std::set<std::string, std::less<>> french{
        "m",   "mm",   "mme", "mmes", "mlle", "mlles", "mtre", "mtres", "dr", "drs",  "pr",  "prs", "me",
        "mes", "st",   "ste", "sts",  "stes", "etc",   "cf",   "ibid",  "op", "cit",  "ndlr", "nb", "p",
        "pp",  "vol",  "chap", "tome", "fig", "av",    "bd",   "bld",   "rte", "no",  "nos"};
    return language == PocketTtsLanguage::french24L ? french : english;
}

// The pieces between single spaces, empty ones dropped.
std::vector<std::string> spaceSeparated(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // With a trailing space, start ends up equal to the size; the search then finds nothing, the
    // empty rest is dropped and the loop breaks.
    while (start <= text.size()) {
        const auto space = text.find(' ', start);
        const auto end = space == std::string_view::npos ? text.size() : space;
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return pieces;
}

// The text cut after every character for which `endsHere(characters, index, piece so far)` holds; each
// piece trimmed of spaces and tabs, empty ones dropped.
template <class EndsHere>
std::vector<std::string> piecesEndingAt(std::string_view text, EndsHere endsHere) {
    // Working on whole graphemes keeps a cut from falling inside a character made of several bytes
    // or code points.
    const auto characters = platform::text::graphemes(text);
    std::vector<std::string> pieces;
    std::string current;
    const auto finish = [&] {
        auto piece = platform::text::trimmingSpacesAndTabs(current);
        if (!piece.empty()) pieces.push_back(std::move(piece));
        current.clear();
    };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        current += characters[i];
        if (endsHere(characters, i, current)) finish();
    }
    // Text after the last cut has no ending of its own and would be lost without this call.
    finish();
    return pieces;
}

std::string joinedBySpaces(const std::vector<std::string>& words) { return platform::text::joined(words, " "); }

bool isTerminator(std::string_view character) { return character == "." || character == "!" || character == "?"; }

std::int64_t tokenCount(const SentencePieceTokenizer& tokenizer, std::string_view text) {
    return text.empty() ? 0 : static_cast<std::int64_t>(tokenizer.encode(text).size());
}

// What every splitter asks of a candidate: its normalised token count within the budget and, beside a
// voice, room in the cache for it and its frames.
struct FitTest {
    const SentencePieceTokenizer& tokenizer;
    std::int64_t maxTokens;
    std::optional<std::int64_t> position;
    PocketTtsLanguage language;

    // Measures the text as the model would get it, since normalising can add a full stop and
    // leading spaces that cost tokens. With 14 tokens, a voice at position 126 and ten words, the
    // estimate is 88 frames and the sum 228, well within 512. Without a position only the token
    // budget counts.
    bool operator()(std::string_view text, bool isMidSentence) const {
        const auto normalized = normalizeText(text, isMidSentence, language).text;
        const auto tokens = tokenCount(tokenizer, normalized);
        if (tokens > maxTokens) return false;
        if (!position) return true;
        return tokens + *position + estimateRequiredCacheFrames(normalized) <= PocketTtsConstants::kvCacheMaxLen;
    }
};

// Fills each group greedily with as many words as fit, testing the whole joined candidate each
// time because token counts of separate words need not add up. Text of fewer than two words comes
// back unchanged, whether or not it fits.
std::vector<std::string> wordGroups(std::string_view text, const FitTest& fits) {
    const auto words = spaceSeparated(text);
    if (words.size() < 2) return {std::string(text)};
    std::vector<std::vector<std::string>> groups;
    std::vector<std::string> current;
    for (const auto& word : words) {
        auto candidate = current;
        candidate.push_back(word);
        // An empty group takes its first word untested. A word too long for the budget therefore
        // forms a group by itself, and the loop still moves on.
        if (current.empty() || fits(joinedBySpaces(candidate), false)) {
            current = std::move(candidate);
        } else {
            groups.push_back(std::move(current));
            current = {word};
        }
    }
    if (!current.empty()) groups.push_back(std::move(current));
    // A lone last word borrows the word before it when both sides still fit.
    if (groups.size() > 1 && groups.back().size() == 1 && groups[groups.size() - 2].size() > 1) {
        // The move is tried on copies, so a failed test leaves both groups as they were. Groups "a
        // b c" and "d" become "a b" and "c d"; the size check above keeps the earlier group from
        // ending up empty.
        auto shortened = groups[groups.size() - 2];
        auto lengthened = groups.back();
        lengthened.insert(lengthened.begin(), shortened.back());
        shortened.pop_back();
        if (fits(joinedBySpaces(shortened), false) && fits(joinedBySpaces(lengthened), false)) {
            groups[groups.size() - 2] = std::move(shortened);
            groups.back() = std::move(lengthened);
        }
    }
    std::vector<std::string> result;
    for (const auto& group : groups) result.push_back(joinedBySpaces(group));
    return result;
}

// Joins clauses while they fit and falls back to word groups for a clause that is too long alone.
// Candidates are tested as sentence starts, even those that will later continue a sentence.
std::vector<std::string> oversizedPieces(std::string_view sentence, const FitTest& fits) {
    std::vector<std::string> result;
    std::string current;
    for (const auto& clause : splitAtClauseBoundaries(sentence)) {
        const std::string candidate = current.empty() ? clause : current + " " + clause;
        if (fits(candidate, false)) {
            current = candidate;
            continue;
        }
        // What was gathered so far goes out before the clause is handled, which keeps the pieces
        // in text order.
        if (!current.empty()) result.push_back(current);
        if (fits(clause, false)) {
            current = clause;
        } else {
            for (auto& piece : wordGroups(clause, fits)) result.push_back(std::move(piece));
            // The clause is already written out, so the next one starts afresh and is not joined
            // to the last word group.
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(current);
    // A sentence that is empty or only spaces yields no clauses; it is handed back as it is, so
    // callers get at least one piece.
    if (result.empty()) result.emplace_back(sentence);
    return result;
}

}  // namespace

// Lowers the requested budget to the room left beside the voice. A request of 50 at position 126
// stays 50, since 385 are free; at position 500 it drops to 11, and at 510, the highest accepted,
// to 1.
std::int64_t effectiveMaxTokensPerChunk(std::int64_t requested, std::int64_t voiceCachePosition) {
    if (requested < 1) throw PocketTTSError::processingFailed("PocketTTS maxTokensPerChunk must be greater than zero");
    if (voiceCachePosition < 0)
        throw PocketTTSError::processingFailed("PocketTTS voice cache position cannot be negative");
    // One position stays free for the first generated frame.
    if (voiceCachePosition <= PocketTtsConstants::kvCacheMaxLen - 2)
        return std::min(PocketTtsConstants::kvCacheMaxLen - 1 - voiceCachePosition, requested);
    throw PocketTTSError::processingFailed("PocketTTS voice conditioning uses " + std::to_string(voiceCachePosition) +
                                           " of 512 cache positions, leaving too little room for generation");
}

std::int64_t voiceCachePosition(const PocketTtsVoiceData& voice) {
    if (voice.cacheSnapshot) {
        const auto& layers = voice.cacheSnapshot->layers;
        if (layers.empty()) return voice.cacheSnapshot->cacheSeqLen;
        std::int64_t position = layers.front().offset;
        // Layers may report different offsets, and the fullest one limits the room that is left,
        // so the largest counts.
        for (const auto& layer : layers) position = std::max(position, layer.offset);
        return position;
    }
    // Without a snapshot, a prompt of 125 rows counts as 126 positions, and a length below 1 as
    // none.
    return voice.promptLength >= 1 ? voice.promptLength + 1 : 0;
}

std::string cleanUp(std::string_view text, PocketTtsLanguage language) {
    std::string result = platform::text::trimmed(text);
    result = replacingAll(result, "\u2018", "'");
    result = replacingAll(result, "\u2019", "'");
    result = replacingAll(result, "\u201C", "\"");
    result = replacingAll(result, "\u201D", "\"");
    if (language == PocketTtsLanguage::french24L) {
        result = replacingAll(result, "\u00AB", "\"");
        result = replacingAll(result, "\u00BB", "\"");
        // No-break spaces become plain ones before runs are collapsed, so one next to an ordinary
        // space leaves a single space.
        result = replacingAll(result, "\u00A0", " ");
        result = replacingAll(result, "\u202F", " ");
    }
    // Line breaks and tabs turn into spaces here too, which the later cutting at single spaces
    // relies on.
    static const platform::Regex whiteSpaceRuns("\\s+");
    return whiteSpaceRuns.replaceAll(result, " ");
}

// Shapes a piece as a full sentence unless it continues one: "hello world," loses its comma, gains
// a capital and ends as "Hello world.". A continuation is only cleaned, so it gets neither a
// capital nor a full stop, nor the padding for short texts.
NormalizedText normalizeText(std::string_view text, bool isMidSentence, PocketTtsLanguage language) {
    std::string result = cleanUp(text, language);
    if (!isMidSentence) {
        while (!result.empty() && (result.back() == ',' || result.back() == ';' || result.back() == ':'))
            result.pop_back();
        result = platform::text::trimmingSpacesAndTabs(result);
        auto characters = platform::text::graphemes(result);
        if (!characters.empty() && platform::text::isLetterCharacter(characters.front())) {
            // The rest is taken from the byte length of the first character, not from index 1,
            // because a letter such as "é" takes two bytes in UTF-8.
            result = platform::text::uppercased(characters.front()) + result.substr(characters.front().size());
        }
        if (!characters.empty() && !isTerminator(characters.back())) result += ".";
    }
    const auto words = static_cast<std::int64_t>(spaceSeparated(result).size());
    // The eight spaces are part of the returned text, so the fit test counts any tokens they
    // produce. They come after the word count and cannot affect it.
    if (!isMidSentence && words < PocketTtsConstants::shortTextWordThreshold)
        return {"        " + result, PocketTtsConstants::shortTextPadFrames};
    return {result, PocketTtsConstants::longTextExtraFrames};
}

// Estimates frames from the word count, a word being any run without white space. Three words give
// 3.5 × 12.5 = 43.75, rounded up to 44; text without words still gives 25. Leading padding adds
// nothing.
std::int64_t estimateRequiredCacheFrames(std::string_view text) {
    std::int64_t words = 0;
    bool inWord = false;
    for (char32_t scalar : platform::text::scalars(text)) {
        const bool space = platform::text::isWhiteSpace(scalar);
        if (!space && !inWord) ++words;
        inWord = !space;
    }
    const double frames = std::ceil((0.5 * static_cast<double>(words) + 2.0) * 12.5);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(frames));
}

std::vector<std::string> splitSentences(std::string_view text, PocketTtsLanguage language) {
    const auto& abbreviationSet = abbreviations(language);
    // A full stop ends a sentence unless it follows a listed abbreviation or a single capital, or
    // stands before a number. In "Dr. Smith paid 3.5 euros." the first stop follows "dr" and the
    // second precedes 5, so only the last one cuts.
    return piecesEndingAt(text, [&](const auto& characters, std::size_t i, const std::string& current) {
        const auto& character = characters[i];
        if (character == "!" || character == "?") return true;
        if (character != ".") return false;
        auto remainder = platform::text::trimmingSpacesAndTabs(current);
        if (!remainder.empty()) remainder.pop_back();  // the full stop
        const auto pieces = spaceSeparated(remainder);
        // Only the current piece is searched, so the word before the stop never comes from an
        // earlier sentence.
        const std::string lastWord = pieces.empty() ? remainder : pieces.back();
        const auto lastWordCharacters = platform::text::graphemes(lastWord);
        const bool abbreviation = abbreviationSet.contains(platform::text::lowercased(lastWord));
        const bool initial = lastWordCharacters.size() == 1 &&
                             platform::text::isUppercase(platform::text::firstScalar(lastWordCharacters[0]));
        const bool decimalPoint = i + 1 < characters.size() && platform::text::isNumberCharacter(characters[i + 1]);
        return !abbreviation && !initial && !decimalPoint;
    });
}

// The mark stays with the clause it ends: "1,000, then more" becomes "1,000," and "then more".
std::vector<std::string> splitAtClauseBoundaries(std::string_view text) {
    return piecesEndingAt(text, [](const auto& characters, std::size_t i, const std::string&) {
        const auto& character = characters[i];
        if (character == ";" || character == ":") return true;
        if (character != ",") return false;
        // A comma between two number characters groups digits.
        return !(i > 0 && i + 1 < characters.size() && platform::text::isNumberCharacter(characters[i - 1]) &&
                 platform::text::isNumberCharacter(characters[i + 1]));
    });
}

std::vector<std::string> splitAtWordBoundaries(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                               std::int64_t maxTokens, std::optional<std::int64_t> voiceCachePosition,
                                               PocketTtsLanguage language) {
    return wordGroups(text, FitTest{tokenizer, maxTokens, voiceCachePosition, language});
}

std::vector<std::string> splitOversizedSentence(std::string_view sentence, const SentencePieceTokenizer& tokenizer,
                                                std::int64_t maxTokens,
                                                std::optional<std::int64_t> voiceCachePosition,
                                                PocketTtsLanguage language) {
    return oversizedPieces(sentence, FitTest{tokenizer, maxTokens, voiceCachePosition, language});
}

// The budget in maxTokens decides whether a sentence must be cut; the preferred limit only governs
// joining. With limits of 50 and 30, a sentence of 40 tokens stays whole, but two of 20 are not
// joined.
std::vector<TextChunk> chunkTextWithMetadata(std::string_view text, const SentencePieceTokenizer& tokenizer,
                                             std::int64_t maxTokens, std::optional<std::int64_t> preferredMaxTokens,
                                             std::optional<std::int64_t> voiceCachePosition,
                                             PocketTtsLanguage language) {
    const std::int64_t packingLimit = preferredMaxTokens ? std::min(maxTokens, *preferredMaxTokens) : maxTokens;
    const FitTest fits{tokenizer, maxTokens, voiceCachePosition, language};
    const std::string cleaned = cleanUp(text, language);
    if (tokenCount(tokenizer, cleaned) <= packingLimit && fits(cleaned, false)) return {{cleaned, false}};

    std::vector<TextChunk> entries;
    for (const auto& sentence : splitSentences(cleaned, language)) {
        if (fits(sentence, false)) {
            entries.push_back({sentence, false});
            continue;
        }
        const auto pieces = oversizedPieces(sentence, fits);
        // The first piece still opens its sentence, so three pieces are marked false, true, true.
        for (std::size_t i = 0; i < pieces.size(); ++i) entries.push_back({pieces[i], i > 0});
    }
    // Empty text has no sentences and gives one empty chunk, so the result always holds at least
    // one entry.
    if (entries.empty()) return {{cleaned, false}};

    std::vector<TextChunk> chunks;
    TextChunk current = entries.front();
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        const std::string joined = current.text + " " + entry.text;
        // Both sides must carry the same flag, because normalising treats the whole chunk by it.
        // Each sentence opens with a false entry, so a run of continuations belongs to one
        // sentence.
        if (entry.isMidSentence == current.isMidSentence && tokenCount(tokenizer, joined) <= packingLimit &&
            fits(joined, current.isMidSentence)) {
            current.text = joined;
        } else {
            // The moved-from chunk is given a new value at once, and the one still open after the
            // loop is added below.
            chunks.push_back(std::move(current));
            current = entry;
        }
    }
    chunks.push_back(std::move(current));
    return chunks;
}

}  // namespace DuzudAdeve::PocketTtsSynthesizer
