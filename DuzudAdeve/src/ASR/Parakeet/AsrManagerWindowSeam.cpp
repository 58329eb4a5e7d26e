// Which side of a window seam keeps a word, decided on words rebuilt from SentencePiece pieces.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>

#include "DuzudAdeve/ASR/ASRConstants.h"
#include "AsrManagerSeams.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve::parakeet {

namespace {

constexpr std::string_view wordMark = ASRConstants::sentencePieceWordBoundary;
constexpr std::string_view typographicApostrophe = "\u2019";

// Looks only at the first character, so a marked comma passes as well. startsWordPiece adds the
// punctuation rules.
bool beginsWord(std::string_view piece) {
    return piece.starts_with(wordMark) || piece.starts_with(' ');
}

std::string_view trimmedHorizontal(std::string_view text) {
    return platform::text::trimming(text, " \t");
}

// The piece without one leading word mark, trimmed of spaces and tabs.
std::string_view pieceCore(std::string_view piece) {
    if (piece.starts_with(wordMark)) piece.remove_prefix(wordMark.size());
    return trimmedHorizontal(piece);
}

// True for empty text, which is why isPunctuationPiece tests for emptiness separately. A malformed
// UTF-8 sequence yields a negative code point and makes the answer false. Symbols such as "$" or
// "+" are not punctuation to u_ispunct.
bool allPunctuation(std::string_view text) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0 || !u_ispunct(c)) return false;
    }
    return true;
}

// Empty, or holding a character that is not punctuation: text that can be part of a word.
bool holdsWordText(std::string_view text) {
    return text.empty() || !allPunctuation(text);
}

bool isJoiner(std::string_view text) {
    return text == "'" || text == typographicApostrophe || text == "-";
}

std::string withoutMarks(std::string_view piece) {
    std::string text(piece);
    for (auto at = text.find(wordMark); at != std::string::npos; at = text.find(wordMark, at))
        text.erase(at, wordMark.size());
    return text;
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (auto at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
        result.append(text.substr(start, at - start)).append(to);
        start = at + from.size();
    }
    return result.append(text.substr(start));
}

// A continuation piece that may follow a joiner inside a word.
bool continuesAfterJoiner(std::span<const std::string> pieces, std::size_t at) {
    // The bounds test comes first, so a joiner at the very end of the pieces is not treated as
    // being inside a word.
    return at < pieces.size() && !beginsWord(pieces[at]) && holdsWordText(trimmedHorizontal(pieces[at]));
}

}  // namespace

// Scans from the end. With a space as the mark, " he", "llo", " wor", "ld" gives 2, while " he",
// "llo" gives nothing, since no earlier word would remain in front of it.
std::optional<std::size_t> trailingWordStartIndex(std::span<const std::string> pieces) {
    for (std::size_t i = pieces.size(); i-- > 0;) {
        if (beginsWord(pieces[i])) return i == 0 ? std::nullopt : std::optional<std::size_t>(i);
    }
    return std::nullopt;
}

bool isPunctuationPiece(std::string_view piece) {
    const std::string_view core = pieceCore(piece);
    // A piece that is only a word mark has an empty core and does not count as punctuation.
    return !core.empty() && allPunctuation(core);
}

// The index must be in range. " -" followed by "5" starts a word, whereas " ," does not, whatever
// follows it.
bool startsWordPiece(std::span<const std::string> pieces, std::size_t index) {
    const std::string& piece = pieces[index];
    if (!beginsWord(piece)) return false;
    if (!isPunctuationPiece(piece)) return true;
    // A hyphen or apostrophe opens a word only when word text follows it directly.
    return isJoiner(trimmedHorizontal(withoutMarks(piece))) && index + 1 < pieces.size() &&
           !beginsWord(pieces[index + 1]) && !isPunctuationPiece(pieces[index + 1]);
}

// The piece at `from` is taken without being checked, so the result is at least from + 1. For "
// don", "'", "t", "," starting at 0, the joiner and "t" are taken together and the comma ends the
// word at 3.
std::size_t wordExtent(std::span<const std::string> pieces, std::size_t from) {
    std::size_t i = from + 1;
    while (i < pieces.size()) {
        const std::string& piece = pieces[i];
        if (beginsWord(piece)) break;
        if (holdsWordText(trimmedHorizontal(piece))) {
            ++i;
        } else if (isJoiner(piece) && continuesAfterJoiner(pieces, i + 1)) {
            // continuesAfterJoiner has already checked the piece after the joiner, so both are
            // passed and the index stays within the pieces.
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

std::vector<WordAtFrame> words(std::span<const std::string> pieces, std::span<const int> timestamps, std::size_t upTo) {
    const std::size_t end = std::min({pieces.size(), timestamps.size(), upTo});
    std::vector<WordAtFrame> result;
    std::size_t i = 0;
    while (i < end) {
        // Continuation pieces before the first word start, and punctuation between words, are
        // skipped and produce no entry.
        if (!startsWordPiece(pieces, i)) {
            ++i;
            continue;
        }
        // wordExtent may reach past the limit, so the word is cut there. The result is still
        // greater than i, which keeps the loop moving, and the word's frame is that of its first
        // piece.
        const std::size_t wordEnd = std::min(end, wordExtent(pieces, i));
        result.push_back({wordCore(pieces.subspan(i, wordEnd - i)), timestamps[i]});
        i = wordEnd;
    }
    return result;
}

// Yields an empty span when no word starts, and wordCore turns that into an empty string, which
// reconcileFinalWindowSeam tests for.
std::span<const std::string> firstWordPieces(std::span<const std::string> pieces) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (startsWordPiece(pieces, i)) return pieces.subspan(i, wordExtent(pieces, i) - i);
    }
    return {};
}

std::string wordCore(std::span<const std::string> pieces) {
    std::string joined;
    // Joining comes before any text handling, so a character whose bytes are spread over several
    // pieces is whole again when it is lower-cased and examined. " Don", "’", "t", "." ends up as
    // "don't": the inner apostrophe stays and the full stop goes.
    for (const auto& piece : pieces) joined += piece;
    const std::string text =
        platform::text::lowercased(replacingAll(replacingAll(joined, wordMark, " "), typographicApostrophe, "'"));
    // Strip spaces, tabs and punctuation from both ends, one character at a time.
    const auto strippable = [](UChar32 c) { return c == ' ' || c == '\t' || u_ispunct(c); };
    int32_t begin = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (begin < length) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !strippable(c)) break;
        begin = next;
    }
    int32_t end = length;
    // Stops at begin, so the part already stripped is not read again. Text made up only of
    // strippable characters leaves begin at the end and gives an empty string.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), begin, previous, c);
        if (c < 0 || !strippable(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The result counts tokens to take off the end of the previous output and off the front of the
// current one. The index w marks the second cut: tokens before it are dropped, and the steps only
// move it forward, so their order matters.
SeamReconciliation reconcileFinalWindowSeam(std::span<const int> previousTokens,
                                            std::span<const int> previousTimestamps, std::size_t trailingWordStart,
                                            std::span<const int> currentTokens, std::span<const int> currentTimestamps,
                                            std::span<const std::string> currentPieces,
                                            std::span<const std::string> previousPieces,
                                            std::span<const std::string> suppressedPieces,
                                            std::span<const int> suppressedTimestamps, int jitterFrames,
                                            int frameTolerance) {
    const std::size_t k = trailingWordStart;
    const std::size_t previousCount = previousTokens.size();
    const std::size_t f = currentTokens.size();
    // Mismatched lists or an empty side change nothing. The guard also makes the later indexing,
    // back() and the dereferenced maximum valid.
    if (k < 1 || k >= previousCount || previousTimestamps.size() != previousCount ||
        previousPieces.size() != previousCount || currentTimestamps.size() != f || currentPieces.size() != f || f == 0)
        return {};

    const auto& CP = currentPieces;
    const auto& CT = currentTimestamps;
    const int trailingStart = previousTimestamps[k];
    const int lastPreviousFrame = previousTimestamps.back();
    const int greatestFrame = *std::max_element(CT.begin(), CT.end());
    const auto within = [frameTolerance](int a, int b) { return std::abs(a - b) <= frameTolerance; };
    // Punctuation attached to the word before, at or before the trailing word's start.
    const auto isLeadingPunctuation = [&](std::size_t w) {
        return isPunctuationPiece(CP[w]) && !startsWordPiece(CP, w) && CT[w] <= trailingStart;
    };

    // 1. The rest of the word the previous window cut (and joiners inside it).
    std::size_t w = 0;
    // Unmarked pieces at the front continue a word that began before this window's output. For
    // "lo", " world" the loop stops at 1; if the first piece opens a word, orphanEnd stays 0,
    // which step 3 uses as evidence.
    while (w < f && !beginsWord(CP[w])) {
        if (holdsWordText(pieceCore(CP[w]))) {
            ++w;
        } else if (isJoiner(trimmedHorizontal(CP[w])) && continuesAfterJoiner(CP, w + 1)) {
            w += 2;
        } else {
            break;
        }
    }
    const std::size_t orphanEnd = std::min(w, f);
    w = orphanEnd;

    // 2. Words the previous window already had at the same frames.
    const std::vector<WordAtFrame> previousWords = words(previousPieces, previousTimestamps, k);
    while (w < f) {
        if (isLeadingPunctuation(w)) {
            ++w;
            continue;
        }
        if (!startsWordPiece(CP, w)) break;
        const std::size_t end = wordExtent(CP, w);
        const std::string core = wordCore(CP.subspan(w, end - w));
        // A word starting more than the jitter after the trailing word is treated as new speech,
        // and a word without a core cannot be compared.
        if (CT[w] > trailingStart + jitterFrames || core.empty()) break;
        // Text and position must both agree, so the same word said again later is kept. With a
        // tolerance of 10, a word at frame 100 matches one at 108 but not one at 112.
        const bool heard = std::any_of(previousWords.begin(), previousWords.end(), [&](const WordAtFrame& word) {
            return word.core == core && within(word.frame, CT[w]);
        });
        if (!heard) break;
        w = end;
    }

    // 3. The trailing word against the first new word: a cut word is withdrawn when the new window
    // heard it whole (differently) right at the seam.
    const std::string trailingCore = wordCore(previousPieces.subspan(k));
    const std::string firstCore = wordCore(firstWordPieces(CP.subspan(w)));
    // Finds the index of the word whose core was just taken. Both searches agree because
    // startsWordPiece looks only at a piece and the one after it.
    std::optional<std::size_t> j;
    for (std::size_t i = w; i < f && !j; ++i) {
        if (startsWordPiece(CP, i)) j = i;
    }
    // The new window must have heard something past the previous end before it may overrule it.
    // With the last previous frame at 300 and a jitter of 5, a token at 306 or later is needed.
    const bool beyond = greatestFrame > lastPreviousFrame + jitterFrames;
    bool withdrawn = false;
    if (beyond && j) {
        const bool close = lastPreviousFrame + jitterFrames >= CT[*j];
        // Both cores must exist and differ, and one more sign is needed: the new word extends the
        // old one, as "transfer" does "trans", or no leftover pieces came first, or the window's
        // output began before the trailing word.
        withdrawn = close && !trailingCore.empty() && !firstCore.empty() && trailingCore != firstCore &&
                    (firstCore.starts_with(trailingCore) || orphanEnd == 0 || CT[0] < trailingStart);
    }
    const std::size_t keptPrevious = withdrawn ? k : previousCount;

    // 4. The new window's held-back context already holding the trailing word keeps its copy.
    bool heldBack = false;
    // If the trailing word is among the held-back tokens, an equal first new word may be a second
    // utterance, so step 5 is skipped. Lists of unequal length are ignored.
    if (suppressedPieces.size() == suppressedTimestamps.size()) {
        for (const auto& word : words(suppressedPieces, suppressedTimestamps, suppressedPieces.size())) {
            if (word.core == trailingCore && within(word.frame, trailingStart)) heldBack = true;
        }
    }

    // 5. The trailing word decoded again at the same place: the previous copy stays.
    if (!withdrawn && j && !heldBack && firstCore == trailingCore && within(CT[*j], trailingStart)) {
        w = wordExtent(CP, *j);
        // Punctuation after the repeated word is dropped only if the previous copy already ends in
        // some. Otherwise a new "?" can still be kept and follow the older word.
        if (isPunctuationPiece(previousPieces.back())) {
            while (w < f && isPunctuationPiece(CP[w]) && !startsWordPiece(CP, w)) ++w;
        }
    }

    // 6. Tokens the kept previous output already holds, unit by unit.
    const int lastKeptFrame = keptPrevious > 0 ? previousTimestamps[keptPrevious - 1] : -1;
    while (w < f) {
        if (isLeadingPunctuation(w)) {
            ++w;
            continue;
        }
        if (CT[w] > lastKeptFrame + jitterFrames || keptPrevious == 0) break;
        // A unit is a whole word or a single loose piece. It is dropped only if each of its tokens
        // has an equal id nearby in the kept output, so a word is not cut in half here. A
        // withdrawn word lies outside keptPrevious and cannot match.
        const std::size_t end = startsWordPiece(CP, w) ? wordExtent(CP, w) : w + 1;
        bool emitted = true;
        for (std::size_t t = w; emitted && t < end; ++t) {
            bool found = false;
            for (std::size_t i = 0; !found && i < keptPrevious; ++i)
                found = previousTokens[i] == currentTokens[t] && within(previousTimestamps[i], CT[t]);
            emitted = found;
        }
        if (!emitted) break;
        w = end;
    }
    // A withdrawal takes everything from k on: with 20 previous tokens and k at 18, two are
    // dropped.
    return {withdrawn ? static_cast<int>(previousCount - k) : 0, static_cast<int>(w)};
}

}  // namespace DuzudAdeve::parakeet
