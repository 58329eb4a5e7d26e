// Seam-gap repair: a hole in the token timeline over audio that is clearly speech is decoded again
// in a window of its own, and what it held is inserted.
#include <algorithm>
#include <cstdio>
#include <set>

#include "ChunkProcessor+Window.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

namespace {

constexpr std::int64_t kGapFrame = ChunkProcessor::frameSamples;
// The limit holds over all passes together. A gap can take two decodes, so at most 64 windows are
// decoded.
constexpr int kMaxDecodedGaps = 32;
constexpr int kPasses = 3;
constexpr int kAnchorRepeatFrames = 6;
constexpr double kSpeechNeededSeconds = 0.5;

// Holds a reference, so the vocabulary must outlive this object.
struct Pieces {
    const TokenVocabulary& vocabulary;

    const std::string* of(int id) const {
        const auto found = vocabulary.find(id);
        return found == vocabulary.end() ? nullptr : &found->second;
    }
    // A missing or empty piece is no punctuation: it ends every stepping over punctuation.
    bool isPunctuationOnly(int id) const {
        const std::string* piece = of(id);
        return piece && ChunkProcessor::isPunctuationOnlyPiece(*piece);
    }
    bool repeats(const ChunkToken& token, const ChunkToken& anchor) const {
        // With an anchor at frame 100, a token at frame 106 can still be its repeat, one at 107
        // cannot. Within that range the same id or the same text in another case counts.
        if (std::abs(token.timestamp - anchor.timestamp) > kAnchorRepeatFrames) return false;
        if (token.token == anchor.token) return true;
        const std::string* a = of(token.token);
        const std::string* b = of(anchor.token);
        return a && b && platform::text::lowercased(*a) == platform::text::lowercased(*b);
    }
};

std::string seconds(int frames) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2fs", frames * 0.08);
    return text;
}

}  // namespace

// Scans neighbouring tokens for wide gaps, decodes those that hold enough speech-like audio and
// inserts what was recovered, for up to three passes. Later passes look at the gaps that remain
// between old and new tokens. With nothing to add, the tokens come back unchanged.
std::vector<ChunkToken> ChunkProcessor::repairSeamGaps(const std::vector<ChunkToken>& tokens, AsrManager& manager,
                                                       int decoderLayers, int maxModelSamples, double minGapSeconds,
                                                       float speechRmsThreshold,
                                                       const std::optional<TokenIdSet>& spliceSafeTokenIds,
                                                       const TokenVocabulary& vocabulary,
                                                       std::optional<Language> language, std::stop_token stop) const {
    // The division is cut to whole frames: 1.0 second gives 12.5 and so 12 frames. The minimum is
    // 2.
    const int minGapFrames = std::max(2, static_cast<int>(minGapSeconds / 0.08));
    // Rounds down to whole frames: a maximum of 240000 gives 239840 / 1280 = 187 frames, or 239360
    // samples. The lower bound keeps the window at one frame or more.
    const std::int64_t window = std::max<std::int64_t>(kGapFrame, (maxModelSamples - 160) / kGapFrame * kGapFrame);
    const Pieces pieces{vocabulary};
    // A window that reaches the speech end gets the end-of-audio flush, as the last chunk did.
    const std::int64_t audioEnd = std::min(totalSamples, speechEndSamples());
    std::vector<ChunkToken> working = tokens;
    // Keyed by the frame where a gap begins, so a gap whose left edge has not moved is not decoded
    // again in a later pass.
    std::set<int> tried;
    int decodedGaps = 0;

    // The tokens a window decoded strictly inside the gap after tokens i and i + 1, trimmed at both
    // ends so they neither repeat the neighbours nor start inside a word.
    const auto recover = [&](std::size_t i, int prevEnd, int nextStart, std::int64_t proposal) {
        std::vector<ChunkToken> kept;
        // With 400000 samples, a window of 239360 and a proposal of 250000, the start is pulled
        // back to 160640 and rounded down to frame 125, sample 160000. A recording shorter than
        // the window starts at 0.
        std::int64_t start =
            std::max<std::int64_t>(std::min(proposal, totalSamples - window), 0) / kGapFrame * kGapFrame;
        const std::int64_t end = std::min(start + window, totalSamples);
        if (end <= start) return kept;
        std::vector<float> samples = readWindow(start, end);
        if (samples.empty()) return kept;
        parakeet::WindowArguments arguments;
        arguments.originalLength = static_cast<int>(samples.size());
        arguments.actualAudioFrames = chunkwindow::framesCovering(static_cast<std::int64_t>(samples.size()));
        arguments.isLastChunk = start + window >= audioEnd;
        arguments.globalFrameOffset = static_cast<int>(start / kGapFrame);
        arguments.language = language;
        const auto decoded = chunkwindow::tokens(
            chunkwindow::decode(manager, std::move(samples), arguments, decoderLayers, maxModelSamples, stop));
        if (!decoded) return kept;
        for (const ChunkToken& token : *decoded) {
            // For a gap from frame 50 to frame 70, tokens at 51 to 68 are kept.
            if (token.timestamp > prevEnd && token.timestamp < nextStart - 1) kept.push_back(token);
        }

        // The anchors step over punctuation on both sides, so a repeated word is recognised even
        // when a comma or full stop sits between it and the gap.
        std::size_t left = i;
        while (left > 0 && pieces.isPunctuationOnly(working[left].token)) --left;
        std::size_t right = i + 1;
        while (right + 1 < working.size() && pieces.isPunctuationOnly(working[right].token)) ++right;
        const auto dropLeadingWhile = [&](auto&& predicate) {
            std::size_t k = 0;
            while (k < kept.size() && predicate(kept[k])) ++k;
            kept.erase(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(k));
        };
        // Dereferences the optional set, so it may be called only inside the tests that the set is
        // present.
        const auto isUnsafe = [&](const ChunkToken& t) { return !spliceSafeTokenIds->count(t.token); };
        if (spliceSafeTokenIds) dropLeadingWhile(isUnsafe);
        dropLeadingWhile([&](const ChunkToken& t) { return pieces.repeats(t, working[left]); });
        while (!kept.empty() && pieces.repeats(kept.back(), working[right])) kept.pop_back();
        // Dropping repeats can expose the middle of a word or a stray punctuation mark at the
        // front, so the start is trimmed once more. A token with no piece or an empty one ends
        // this trimming.
        if (spliceSafeTokenIds) {
            dropLeadingWhile([&](const ChunkToken& t) {
                const std::string* piece = pieces.of(t.token);
                if (!piece || piece->empty()) return false;
                return isUnsafe(t) || ChunkProcessor::isPunctuationOnlyPiece(*piece);
            });
        }
        return kept;
    };

    for (int pass = 0; pass < kPasses; ++pass) {
        // Additions wait until the scan is over: inserting at once would shift the indices that
        // the loop and recover() use.
        std::vector<ChunkToken> additions;
        for (std::size_t i = 0; i + 1 < working.size() && decodedGaps < kMaxDecodedGaps; ++i) {
            // A duration of 0 counts as one frame, because tokens() writes 0 when durations are
            // not available.
            const int prevEnd = working[i].timestamp + std::max(1, working[i].duration);
            const int nextStart = working[i + 1].timestamp;
            if (nextStart - prevEnd < minGapFrames || tried.count(prevEnd)) continue;
            const std::int64_t startSample = prevEnd * kGapFrame;
            const std::int64_t endSample = std::min(nextStart * kGapFrame, totalSamples);
            if (startSample >= endSample ||
                speechLikeSeconds(startSample, endSample, speechRmsThreshold) < kSpeechNeededSeconds)
                continue;

            tried.insert(prevEnd);
            // The window first starts at the gap itself; only if that recovers nothing is a second
            // one tried, centred on the gap.
            for (const std::int64_t proposal : {startSample, (startSample + endSample) / 2 - window / 2}) {
                std::vector<ChunkToken> recovered = recover(i, prevEnd, nextStart, proposal);
                if (recovered.empty()) continue;
                logger.info("Seam-gap repair: recovered " + std::to_string(recovered.size()) + " tokens in " +
                            seconds(prevEnd) + "\u2013" + seconds(nextStart) + " gap");
                additions.insert(additions.end(), recovered.begin(), recovered.end());
                break;
            }
            // A gap counts once, whether or not anything was recovered.
            ++decodedGaps;
        }
        // Without additions the next pass would see the same tokens.
        if (additions.empty()) return working;
        working.insert(working.end(), additions.begin(), additions.end());
        // Later code pairs each token with its successor, so time order must be restored before
        // the next pass.
        std::stable_sort(working.begin(), working.end(),
                         [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
    }
    return working;
}

}  // namespace DuzudAdeve
