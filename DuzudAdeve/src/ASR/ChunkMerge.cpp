/*
 * Joins the token lists of two overlapping audio chunks and tidies the seam. mergeChunks gathers
 * the tokens near the overlap, pairs the copies of one token by nearest frame and lets
 * mergeUsingMatches weave the lists together; with too little to pair, it cuts both at the middle
 * of the overlap. Two tables built from the vocabulary steer it: one says where a word may be cut,
 * the other lets spellings that differ in case pair up. The remaining methods work on a single
 * list. Both chunks must be in time order and count frames from the same origin.
 */
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "DuzudAdeve/src/ASR/ChunkMerge.h"
#include "DuzudAdeve/src/ASR/SequenceMatcher.h"

namespace DuzudAdeve {

namespace {

// Timestamps are frame numbers, so frame 25 starts at 2.0 s.
constexpr double kFrameSeconds = 0.08;
// Two copies of one token in two chunks lie at most this many frames apart.
constexpr int kPairJitterFrames = 3;
// What leaving a token unpaired costs, in frames of pairing distance: a pair is worth making up to
// kPairJitterFrames apart, and a chain of pairs each shifted onto a neighbouring repeat costs more
// than the true pairs with the two ends left over.
constexpr int kUnpairedCost = 2;
const std::string kWordStart = "\u2581";

// The overlap lists are filtered copies, so each token carries its position in the full chunk for
// the way back.
struct IndexedToken {
    int index = 0;
    ChunkToken token;
};

double tokenStart(const ChunkToken& token) {
    return token.timestamp * kFrameSeconds;
}
// A token is taken to last one frame, as only its start is known.
double tokenEnd(const ChunkToken& token) {
    return tokenStart(token) + kFrameSeconds;
}

// ICU lowers letters outside ASCII too, which a byte by byte conversion of UTF-8 could not.
std::string lowercasedPiece(const std::string& piece) {
    std::string out;
    icu::UnicodeString::fromUTF8(piece).toLower().toUTF8String(out);
    return out;
}

// Equal ids match even without a map. Different ids match only if both are in the map under one
// canonical id, so a piece with no case variant matches nothing but itself.
bool sameToken(const ChunkToken& a, const ChunkToken& b, const std::optional<CaseVariantMap>& variants) {
    if (a.token == b.token) return true;
    if (!variants || variants->empty()) return false;
    const auto left = variants->find(a.token);
    const auto right = variants->find(b.token);
    return left != variants->end() && right != variants->end() && left->second == right->second;
}

// Pairs the tokens of the two overlap lists one to one and in order, each with its nearest copy:
// the alignment with the least total frame distance between paired tokens plus kUnpairedCost for
// every token left unpaired. A word said twice in a row ("the the") thus keeps both copies, each
// paired with its own twin, where pairing anything close enough would take a neighbour for it.
std::vector<SequenceMatch> nearestPairs(const std::vector<IndexedToken>& left, const std::vector<IndexedToken>& right,
                                        const std::optional<CaseVariantMap>& variants) {
    const auto distance = [&](const IndexedToken& l, const IndexedToken& r) {
        // A result of -1 rules the pair out. The same token at frames 100 and 103 costs 3, less
        // than the 4 for leaving both copies unpaired; at 100 and 104 it is refused.
        if (!sameToken(l.token, r.token, variants)) return -1;
        const int d = std::abs(l.token.timestamp - r.token.timestamp);
        return d <= kPairJitterFrames ? d : -1;
    };
    return SequenceMatcher::findCheapestAlignment(left, right, distance, kUnpairedCost);
}

// Walks back from `endingAt`, itself included, to the nearest token that may begin a splice. A
// negative start finds nothing.
std::optional<std::size_t> wordInitialIndex(const std::vector<ChunkToken>& tokens, int endingAt,
                                            const TokenIdSet& safeIds) {
    for (int position = endingAt; position >= 0; --position) {
        if (safeIds.count(tokens[static_cast<std::size_t>(position)].token)) return static_cast<std::size_t>(position);
    }
    return std::nullopt;
}

// Cuts off the last word, from its first piece to the end of the list. If no token may begin a
// splice, the list stays as it was and the answer is false.
bool popSeamWord(std::vector<ChunkToken>& tokens, const TokenIdSet& safeIds) {
    for (std::size_t k = tokens.size(); k-- > 0;) {
        if (safeIds.count(tokens[k].token)) {
            tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(k), tokens.end());
            return true;
        }
    }
    return false;
}

// An empty or reversed range adds nothing, so callers needn't test for it.
void append(std::vector<ChunkToken>& out, const std::vector<ChunkToken>& from, std::size_t begin, std::size_t end) {
    if (begin < end)
        out.insert(out.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
                   from.begin() + static_cast<std::ptrdiff_t>(end));
}

// Weaves the lists around the paired tokens. `matches` must hold at least one pair, since a[0] and
// b.back() are read unchecked; mergeChunks takes the midpoint cut when there are none.
std::vector<ChunkToken> mergeUsingMatches(const std::vector<SequenceMatch>& matches,
                                          const std::vector<IndexedToken>& overlapLeft,
                                          const std::vector<IndexedToken>& overlapRight,
                                          const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                          const std::optional<TokenIdSet>& safeIds, int middleFrame) {
    std::vector<std::size_t> a;
    std::vector<std::size_t> b;
    for (const SequenceMatch& match : matches) {
        // Turns positions in the overlap lists into positions in the full lists, which the rest of
        // the function uses.
        a.push_back(static_cast<std::size_t>(overlapLeft[static_cast<std::size_t>(match.leftStartIndex)].index));
        b.push_back(static_cast<std::size_t>(overlapRight[static_cast<std::size_t>(match.rightStartIndex)].index));
    }
    std::vector<ChunkToken> out;
    // The left list alone supplies what comes before the first pair; right tokens ahead of it are
    // dropped.
    append(out, left, 0, a[0]);
    for (std::size_t k = 0; k < a.size(); ++k) {
        // The two ids may differ in case, so this choice settles the spelling as well as the
        // frame.
        out.push_back(left[a[k]].timestamp < middleFrame ? left[a[k]] : right[b[k]]);
        if (k + 1 == a.size()) break;
        // Counts the unpaired tokens between two pairs; the side that heard more fills the gap,
        // and the left wins a tie. Left positions 4 and 7 leave 2 tokens, right positions 1 and 5
        // leave 3, so right tokens 2, 3 and 4 go in.
        const std::size_t gapLeft = a[k + 1] > a[k] + 1 ? a[k + 1] - a[k] - 1 : 0;
        const std::size_t gapRight = b[k + 1] > b[k] + 1 ? b[k + 1] - b[k] - 1 : 0;
        if (gapRight > gapLeft) append(out, right, b[k] + 1, b[k + 1]);
        else append(out, left, a[k] + 1, a[k] + 1 + gapLeft);
    }
    const std::size_t s = b.back() + 1;
    if (s >= right.size()) return out;
    // The right list goes on with a new word or punctuation, or nothing is known about words, so
    // the rest can follow directly.
    if (!safeIds || safeIds->count(right[s].token)) {
        append(out, right, s, right.size());
        return out;
    }
    // The last matched right token sits inside a word that continues in the right list.
    if (const auto w = wordInitialIndex(right, static_cast<int>(b.back()), *safeIds); w && popSeamWord(out, *safeIds)) {
        // popSeamWord has just taken the unfinished word out of `out`, and the right list supplies
        // it whole. If `out` ends in "▁trans" and the right has "▁trans", "lation", both pieces
        // now come from the right.
        append(out, right, *w, right.size());
        return out;
    }
    // Reached when either side has no word start to go back to. The left list then finishes the
    // broken word, and the right one resumes at its next word.
    std::size_t leftEnd = a.back() + 1;
    // The left list ends at its last match: the pieces after it are the right list's alone.
    if (leftEnd >= left.size()) {
        append(out, right, s, right.size());
        return out;
    }
    while (leftEnd < left.size() && !safeIds->count(left[leftEnd].token)) ++leftEnd;
    append(out, left, a.back() + 1, leftEnd);
    std::size_t rightFrom = s;
    while (rightFrom < right.size() && !safeIds->count(right[rightFrom].token)) ++rightFrom;
    // If the right list has no later word start, it continues straight after the last pair, so its
    // tail isn't lost.
    append(out, right, rightFrom < right.size() ? rightFrom : s, right.size());
    return out;
}

// `core` is the word without its outer punctuation, used for comparing; `endsSentence` is taken
// from the text before that trimming.
struct Word {
    std::vector<ChunkToken> tokens;
    icu::UnicodeString core;
    int startTimestamp = 0;
    bool endsSentence = false;
};

bool startsWord(const std::string& piece) {
    return piece.starts_with("\u2581") || piece.starts_with(" ");
}

std::string withoutWordMark(const std::string& piece) {
    // U+2581 takes three bytes in UTF-8.
    if (piece.starts_with("\u2581")) return piece.substr(3);
    if (piece.starts_with(" ")) return piece.substr(1);
    return piece;
}

// Symbols aren't trimmed, so "$5" keeps its sign, although isPunctuationOnlyPiece does count
// symbols.
bool isTrimmable(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_ZS_MASK)) != 0 || c == 0x09;
}

// Moves by whole code points, so a surrogate pair is never split. Text made only of trimmable
// characters gives an empty core, which collapseSeamWordDuplicates never treats as a duplicate.
icu::UnicodeString coreOf(const icu::UnicodeString& text) {
    int32_t begin = 0;
    int32_t end = text.length();
    while (begin < end && isTrimmable(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!isTrimmable(text.char32At(previous))) break;
        end = previous;
    }
    return icu::UnicodeString(text, begin, end - begin);
}

icu::UnicodeString lowered(const icu::UnicodeString& text) {
    // toLower changes the string in place, hence the copy.
    icu::UnicodeString copy(text);
    return copy.toLower();
}

}  // namespace

// A list may be cut just before such a piece without splitting a word: it opens a word or holds
// nothing but punctuation and symbols.
bool ChunkMerger::isSpliceSafePiece(const std::string& piece) {
    if (piece.starts_with(kWordStart) || piece.starts_with(" ")) return true;
    return isPunctuationOnlyPiece(piece);
}

bool ChunkMerger::isPunctuationOnlyPiece(const std::string& piece) {
    if (piece.empty()) return false;
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(piece);
    for (int32_t i = 0; i < text.length();) {
        const UChar32 scalar = text.char32At(i);
        const auto mask = U_GET_GC_MASK(scalar);
        if ((mask & (U_GC_P_MASK | U_GC_S_MASK)) == 0) return false;
        // Steps over two UTF-16 units for characters beyond the basic plane.
        i += U16_LENGTH(scalar);
    }
    return true;
}

std::optional<TokenIdSet> ChunkMerger::spliceSafeTokenIds(const std::unordered_map<int, std::string>& vocabulary) {
    // No set means nothing is known and cuts may fall anywhere; an empty set would mean that no
    // token may start a splice.
    if (vocabulary.empty()) return std::nullopt;
    TokenIdSet ids;
    for (const auto& [id, piece] : vocabulary) {
        if (!piece.empty() && isSpliceSafePiece(piece)) ids.insert(id);
    }
    return ids;
}

std::optional<CaseVariantMap> ChunkMerger::caseVariantCanonicalIds(const std::unordered_map<int, std::string>& vocabulary) {
    if (vocabulary.empty()) return std::nullopt;
    std::map<std::string, std::vector<int>> groups;
    for (const auto& [id, piece] : vocabulary) groups[lowercasedPiece(piece)].push_back(id);
    CaseVariantMap canonical;
    for (auto& [lower, ids] : groups) {
        if (ids.size() < 2) continue;
        // The vocabulary is unordered, so without sorting the choice below could change from run
        // to run.
        std::sort(ids.begin(), ids.end());
        int chosen = ids.front();
        // The lowest id already spelled in lower case stands for the group, or else the lowest id.
        // With 7 for "The" and 12 for "the", both map to 12.
        for (int id : ids) {
            if (vocabulary.at(id) == lower) {
                chosen = id;
                break;
            }
        }
        for (int id : ids) canonical[id] = chosen;
    }
    if (canonical.empty()) return std::nullopt;
    return canonical;
}

std::vector<ChunkToken> ChunkMerger::mergeChunks(const std::vector<ChunkToken>& left,
                                                    const std::vector<ChunkToken>& right,
                                                    const std::optional<TokenIdSet>& safeIds,
                                                    const std::optional<CaseVariantMap>& caseVariantIds) const {
    if (left.empty()) return right;
    if (right.empty()) return left;
    const double leftEnd = tokenEnd(left.back());
    const double rightStart = tokenStart(right.front());
    // The chunks don't overlap in time, so nothing can be double. A left list ending at frame 9
    // ends at 0.80 s, and a right one from frame 12 starts at 0.96 s.
    if (leftEnd <= rightStart) {
        std::vector<ChunkToken> out = left;
        out.insert(out.end(), right.begin(), right.end());
        return out;
    }

    std::vector<IndexedToken> overlapLeft;
    std::vector<IndexedToken> overlapRight;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The range is widened by overlapSeconds, here and for the right list below, so copies
        // whose frames drifted past the edge can still be paired.
        if (tokenEnd(left[i]) > rightStart - overlapSeconds)
            overlapLeft.push_back({static_cast<int>(i), left[i]});
    }
    for (std::size_t j = 0; j < right.size(); ++j) {
        if (tokenStart(right[j]) < leftEnd + overlapSeconds)
            overlapRight.push_back({static_cast<int>(j), right[j]});
    }

    // The fallback without pairs: left tokens that start before the midpoint, then right tokens
    // from there on. A left end of 10 s and a right start of 8 s put the cut at 9 s.
    auto midpointCut = [&] {
        const double mid = (leftEnd + rightStart) / 2;
        auto firstFrom = [&](const std::vector<ChunkToken>& tokens) {
            std::size_t cut = 0;
            while (cut < tokens.size() && tokenStart(tokens[cut]) < mid) ++cut;
            return cut;
        };
        std::size_t leftCut = firstFrom(left);
        std::size_t rightCut = firstFrom(right);
        if (safeIds) {
            // The left list runs on to the end of the word it was cut in. A cut at 0 stays there,
            // as no word of it has begun.
            if (leftCut > 0 && leftCut < left.size()) {
                while (leftCut < left.size() && !safeIds->count(left[leftCut].token)) ++leftCut;
            }
            if (rightCut < right.size()) {
                // The right list skips the rest of a word cut in two, but stays put if no later
                // token may start a splice, since its whole tail would be dropped otherwise.
                std::size_t moved = rightCut;
                while (moved < right.size() && !safeIds->count(right[moved].token)) ++moved;
                if (moved < right.size()) rightCut = moved;
            }
        }
        std::vector<ChunkToken> out(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(leftCut));
        append(out, right, rightCut, right.size());
        return out;
    };

    if (overlapLeft.size() < 2 || overlapRight.size() < 2) return midpointCut();

    const std::vector<SequenceMatch> all = nearestPairs(overlapLeft, overlapRight, caseVariantIds);
    if (all.empty()) return midpointCut();
    // A long unbroken stretch of agreement is trusted alone; pairs outside it may be chance twins.
    const std::size_t required = std::max<std::size_t>(overlapLeft.size(), 3) / 2;
    // Finds the longest run in which both positions step by one, the earliest on a tie. Pairs
    // (0,0), (1,1), (3,2), (4,3), (5,4) form runs of 2 and 3, so the second wins. With 10 left
    // tokens in the overlap a run of 5 is enough to be used alone; a shorter one means all the
    // pairs are used.
    std::size_t bestFrom = 0, bestLength = 0;
    for (std::size_t from = 0; from < all.size();) {
        std::size_t to = from + 1;
        while (to < all.size() && all[to].leftStartIndex == all[to - 1].leftStartIndex + 1 &&
               all[to].rightStartIndex == all[to - 1].rightStartIndex + 1)
            ++to;
        if (to - from > bestLength) bestFrom = from, bestLength = to - from;
        from = to;
    }
    const std::vector<SequenceMatch> pairs =
        bestLength >= required
            ? std::vector<SequenceMatch>(all.begin() + static_cast<std::ptrdiff_t>(bestFrom),
                                         all.begin() + static_cast<std::ptrdiff_t>(bestFrom + bestLength))
            : all;
    // Each chunk is least sure of its timing near its own edge, so a paired token keeps the frame of
    // the chunk it lies deeper inside: the left one before the middle of the overlap, the right after.
    const int middleFrame = static_cast<int>(std::lround((leftEnd + rightStart) / 2 / kFrameSeconds));
    return mergeUsingMatches(pairs, overlapLeft, overlapRight, left, right, safeIds, middleFrame);
}

// Switching between chunks can step back in time, so each timestamp is raised to at least the one
// before it, as already corrected: 10, 12, 11, 13 becomes 10, 12, 12, 13. No token is moved or
// dropped.
std::vector<ChunkToken> ChunkMerger::enforceMonotonicTimestamps(std::vector<ChunkToken> tokens) {
    for (std::size_t k = 1; k < tokens.size(); ++k)
        tokens[k].timestamp = std::max(tokens[k].timestamp, tokens[k - 1].timestamp);
    return tokens;
}

// Drops one of two neighbouring words that differ only in case, as when both chunks supplied the
// word at the seam. It needs the vocabulary to find the words, so without one the tokens come back
// unchanged.
std::vector<ChunkToken> ChunkMerger::collapseSeamWordDuplicates(const std::vector<ChunkToken>& tokens,
                                                                   const std::unordered_map<int, std::string>& vocabulary) const {
    if (vocabulary.empty() || tokens.size() < 2) return tokens;
    auto pieceOf = [&](int id) -> std::string {
        const auto found = vocabulary.find(id);
        // An unknown id has no text and no word mark, so it stays with the word before it.
        return found == vocabulary.end() ? std::string() : found->second;
    };

    std::vector<Word> words;
    std::vector<std::string> texts;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const std::string piece = pieceOf(tokens[k].token);
        // The first token opens a word even without a mark, so words.back() below exists.
        if (k == 0 || startsWord(piece)) {
            words.push_back({{}, {}, tokens[k].timestamp, false});
            texts.emplace_back();
        }
        words.back().tokens.push_back(tokens[k]);
        texts.back() += withoutWordMark(piece);
    }
    for (std::size_t w = 0; w < words.size(); ++w) {
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(texts[w]);
        words[w].core = coreOf(text);
        if (!text.isEmpty()) {
            const UChar32 last = text.char32At(text.moveIndex32(text.length(), -1));
            words[w].endsSentence = last == '.' || last == '?' || last == '!' || last == ':';
        }
    }

    // The limit in frames: an overlap of 2 s gives 25.
    const int timeLimit = static_cast<int>(std::round(overlapSeconds / 0.08));
    std::vector<bool> kept(words.size(), true);
    std::size_t previous = 0;
    for (std::size_t current = 1; current < words.size(); ++current) {
        const Word& p = words[previous];
        const Word& c = words[current];
        // Identical spellings are left alone, since a word may really be said twice. The rest must
        // be a word that begins with a letter, doesn't follow the end of a sentence, as in "No.
        // no", and starts within the limit.
        const bool duplicate = !p.core.isEmpty() && !c.core.isEmpty() && p.core != c.core &&
                               lowered(p.core) == lowered(c.core) &&
                               (U_GET_GC_MASK(c.core.char32At(0)) & U_GC_L_MASK) != 0 && !p.endsSentence &&
                               c.startTimestamp - p.startTimestamp <= timeLimit;
        // The lower-case copy is preferred: "the The" loses the second word and "The the" the
        // first. `previous` stays on the surviving word, so a third copy is compared with that one
        // and not with a dropped one.
        if (!duplicate) {
            previous = current;
        } else if (c.core != lowered(c.core)) {
            kept[current] = false;
        } else if (p.core != lowered(p.core)) {
            kept[previous] = false;
            previous = current;
        } else {
            kept[current] = false;
        }
    }

    std::vector<ChunkToken> out;
    out.reserve(tokens.size());
    // A word goes or stays with all its pieces, so no fragment is left behind.
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (kept[w]) out.insert(out.end(), words[w].tokens.begin(), words[w].tokens.end());
    }
    return out;
}

}  // namespace DuzudAdeve
