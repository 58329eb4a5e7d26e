#pragma once
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace DuzudAdeve {

// One decoded token of a chunk; timestamp and duration are encoder frames (80 ms) of the whole recording.
struct ChunkToken {
    int token = 0;
    int timestamp = 0;
    float confidence = 0;
    int duration = 0;

    bool operator==(const ChunkToken&) const = default;
};

using TokenIdSet = std::unordered_set<int>;
using CaseVariantMap = std::unordered_map<int, int>;

// Joins the token streams of overlapping chunks of one long recording and mends words repeated across
// a seam: what every recogniser of the area that cuts long audio into chunks shares. Pieces come from
// an id-to-piece vocabulary whose pieces start a word with U+2581 or a space.
struct ChunkMerger {
    double overlapSeconds = 2.0;

    static bool isSpliceSafePiece(const std::string& piece);
    static bool isPunctuationOnlyPiece(const std::string& piece);  // non-empty, all punctuation or symbols
    static std::optional<TokenIdSet> spliceSafeTokenIds(const std::unordered_map<int, std::string>& vocabulary);
    static std::optional<CaseVariantMap> caseVariantCanonicalIds(const std::unordered_map<int, std::string>& vocabulary);
    std::vector<ChunkToken> mergeChunks(const std::vector<ChunkToken>& left, const std::vector<ChunkToken>& right,
                                        const std::optional<TokenIdSet>& spliceSafeTokenIds,
                                        const std::optional<CaseVariantMap>& caseVariantIds) const;
    static std::vector<ChunkToken> enforceMonotonicTimestamps(std::vector<ChunkToken> tokens);
    // A word said once but decoded on both sides of a seam, in two letter cases, kept once.
    std::vector<ChunkToken> collapseSeamWordDuplicates(const std::vector<ChunkToken>& tokens,
                                                       const std::unordered_map<int, std::string>& vocabulary) const;
};

}  // namespace DuzudAdeve
